#pragma once
// Internal to the text tables: an array indexed by TextId.
#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "resources/Texts.h"

namespace qm {

using TextTable = std::array<std::string_view, static_cast<std::size_t>(TextId::Count)>;

inline TextTable makeTable(std::initializer_list<std::pair<TextId, std::string_view>> entries)
{
    TextTable table{};
    for (const auto& [id, value] : entries)
        table[static_cast<std::size_t>(id)] = value;
    return table;
}

const TextTable& englishTexts();
const TextTable& chineseTexts();

}  // namespace qm
