#include "resources/Texts.h"

#include "resources/TextTable.h"

namespace qm {

std::string_view text(Language language, TextId id)
{
    const TextTable& table = language == Language::English ? englishTexts() : chineseTexts();
    return table[static_cast<std::size_t>(id)];
}

}  // namespace qm
