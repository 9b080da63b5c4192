/*
 * Looks up operator texts in the table of a language and fills numbered placeholders in them. Any
 * language other than English reads the Chinese table.
 */
#include "resources/Texts.h"

#include "resources/TextTable.h"

namespace qm {

std::string_view text(Language language, TextId id)
{
    const TextTable& table = language == Language::English ? englishTexts() : chineseTexts();
    return table[static_cast<std::size_t>(id)];
}

std::string fillText(Language language, TextId id, std::initializer_list<std::string> args)
{
    const std::string_view pattern = text(language, id);
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        const auto n = static_cast<std::size_t>(next - '1');
        // Only "%1" to "%9" are replaced, with one digit each. A digit past the number of args is
        // copied as it stands. For example, "%1 of %2" with {"3", "7"} gives "3 of 7". Inserted
        // args are not scanned again.
        if (pattern[i] == '%' && next >= '1' && next <= '9' && n < args.size()) {
            out += *(args.begin() + n);
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

}  // namespace qm
