/*
 * Maps models to and from their words, page numbers to the pages array, and the identity page to
 * the firmware kind.
 */
#include "sim/TesterConfig.h"

#include "config/Records.h"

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
    // Pages 249..255 map to indexes 0..6, so page 251 is pages[2].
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
    // Follows the device type in page 254, not config.model, so the two can disagree.
    return modelOf(decodeIdentity(*config.page(layout::kPageIdentity)).deviceType) == qm::Model::Multi;
}

}  // namespace qm::sim
