#include "sim/TesterConfig.h"

#include <cctype>
#include <cstring>

#include "config/Layout.h"

namespace qm::sim {

std::string modelName(Model model)
{
    return model == Model::Multi ? "multi" : "single";
}

std::optional<Model> parseModel(const std::string& word)
{
    if (word == "single")
        return Model::Single;
    if (word == "multi")
        return Model::Multi;
    return std::nullopt;
}

Block64* TesterConfig::page(int number)
{
    if (number < layout::kFirstPage || number > layout::kLastPage)
        return nullptr;
    return &pages[static_cast<std::size_t>(number - layout::kFirstPage)];
}

const Block64* TesterConfig::page(int number) const
{
    return const_cast<TesterConfig*>(this)->page(number);
}

bool runsMultiBoardFirmware(const TesterConfig& config)
{
    const Block64& identity = *config.page(layout::kPageIdentity);
    std::string type;
    for (int i = 0; i < layout::identity::kTextSize; ++i) {
        const auto c = identity[static_cast<std::size_t>(layout::identity::kDeviceType + i)];
        if (c == 0)
            break;
        type += static_cast<char>(std::toupper(c));
    }
    return type == layout::kModelMulti;
}

}  // namespace qm::sim
