// Feeds arbitrary bytes to the update check's version-information reader and holds it to
// its promises: a version it accepts never has all four parts missing and compares as
// its parts say; a download name it accepts can never leave the download folder nor be
// hidden; server text made fit for a terminal holds no control character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/VersionInfo.h"

using namespace qm::update;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    constexpr qm::ProgramVersion own{1, 0, 0, 31};
    const Evaluation e = evaluate(input, own);
    if (e.info.version.size() > kMaxVersionText)
        std::abort();
    if (e.verdict != Evaluation::Verdict::BadVersion) {
        bool allMissing = true;
        for (std::uint8_t p : e.remote.parts)
            allMissing = allMissing && p == kMissingPart;
        if (allMissing)
            std::abort();
        const bool newer = e.remote.number() > ownVersionParts(own).number();
        if (newer != (e.verdict == Evaluation::Verdict::Newer))
            std::abort();
    }

    for (std::string_view url : {std::string_view(e.info.url), input}) {
        const LocalName name = localFileName(url);
        if (name.problem != LocalName::Problem::None)
            continue;
        if (name.name.empty() || name.name.front() == '.')
            std::abort();
        for (char c : name.name)
            if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                std::abort();
    }
    // Server text for a terminal keeps no ESC, BEL or other C0 control.
    for (char c : withoutControls(input))
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            std::abort();
    (void)parseVersionText(input);
    return 0;
}
