// Feeds arbitrary bytes to the raw-data file reader and holds it to its promises: every
// line is either loaded or named as bad, and what the station writes for the loaded
// rows reads back without a bad line, in reverse order, labelled by saved position.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/RawDataFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const qm::RawDataLoad load = qm::parseRawData(input);

    std::size_t lines = 0;
    for (std::size_t at = 0; at < input.size(); ++lines) {
        const std::size_t end = input.find('\n', at);
        at = end == std::string_view::npos ? input.size() : end + 1;
    }
    if (load.rows.size() + load.badLines.size() != lines)
        std::abort();

    const qm::RawDataLoad again = qm::parseRawData(qm::formatRawData(load.rows));
    if (!again.badLines.empty() || again.rows.size() != load.rows.size())
        std::abort();
    const std::size_t n = load.rows.size();
    for (std::size_t i = 0; i < n; ++i) {
        const qm::RawDataRow& back = again.rows[n - 1 - i];
        if (back.label != static_cast<int>(i) || back.checked != load.rows[i].checked ||
            back.values != load.rows[i].values)
            std::abort();
    }
    (void)qm::formatLineNumbers(load.badLines);
    return 0;
}
