/*
 * Builds the menu tables once, as function-local statics, from three small node constructors.
 * Every caller therefore gets references to the same vectors for the whole run. Nodes carry text
 * ids rather than strings, so one table serves both languages. Check marks come from a fixed list
 * of seven commands that is searched linearly.
 */
#include "app/MenuTable.h"

#include <algorithm>
#include <array>

namespace qm::app {
namespace {

using K = MenuNode::Kind;

// Items are enabled unless the caller says otherwise. In this file only the two old-format file
// commands pass false.
MenuNode item(TextId text, int command, bool enabled = true)
{
    return MenuNode{K::Item, text, command, enabled, {}};
}
// A separator has no text and command 0.
MenuNode separator()
{
    return MenuNode{K::Separator, {}, 0, true, {}};
}
// A popup has command 0, so hasCheckMark is false for it.
MenuNode popup(TextId text, std::vector<MenuNode> children)
{
    return MenuNode{K::Popup, text, 0, true, std::move(children)};
}

// Buzzer, LED, excess indication and both language items. Lookup is linear, so the order carries
// no meaning.
constexpr std::array<int, 7> kCheckable{
    command::ExcessIndication, command::BuzzerEnable, command::BuzzerInvert, command::LedEnable,
    command::LedInvert,        command::LanguageChinese, command::LanguageEnglish,
};

}  // namespace

const std::vector<MenuNode>& menuBarTable()
{
    // Built on the first call. Initialising a C++ function-local static is thread-safe, so later
    // calls return the same table.
    static const std::vector<MenuNode> table{
        popup(TextId::MenuFile,
              {
                  item(TextId::MenuFileSave, command::FileSave),
                  item(TextId::MenuFileLoad, command::FileLoad),
                  separator(),
                  item(TextId::MenuFileSaveOldFormat, command::FileSaveOldFormat, false),
                  item(TextId::MenuFileLoadOldFormat, command::FileLoadOldFormat, false),
              }),
        popup(TextId::MenuEdit,
              {
                  item(TextId::MenuEditSetting, command::EditSetting),
                  item(TextId::MenuEditLimits, command::EditLimits),
                  separator(),
                  item(TextId::MenuEditExcessEnable, command::ExcessIndication),
                  item(TextId::MenuEditExcessClear, command::ClearExcess),
                  separator(),
                  popup(TextId::MenuBuzzer,
                        {item(TextId::MenuBuzzerEnable, command::BuzzerEnable),
                         item(TextId::MenuBuzzerInvert, command::BuzzerInvert)}),
                  popup(TextId::MenuLed,
                        {item(TextId::MenuLedEnable, command::LedEnable),
                         item(TextId::MenuLedInvert, command::LedInvert)}),
                  separator(),
                  item(TextId::MenuCamera, command::Camera),
                  separator(),
                  item(TextId::MenuDelayCounter, command::EditDelayCounter),
              }),
        popup(TextId::MenuExpand, {item(TextId::MenuExpandSetting, command::ExpandSetting)}),
        popup(TextId::MenuHelp,
              {
                  popup(TextId::MenuLanguage,
                        {item(TextId::MenuLanguageChinese, command::LanguageChinese),
                         item(TextId::MenuLanguageEnglish, command::LanguageEnglish)}),
                  separator(),
                  item(TextId::MenuCheckUpdates, command::CheckUpdates),
                  item(TextId::MenuAbout, command::About),
                  item(TextId::MenuCopyright, command::HelpCertificate),
              }),
    };
    return table;
}

const std::vector<MenuNode>& contextMenuTable()
{
    // Flat: two items with a separator between them, and no nested popup.
    static const std::vector<MenuNode> table{
        item(TextId::ContextSetting, command::CellSetting),
        separator(),
        item(TextId::ContextOneKeySetting, command::OneKeySetting),
    };
    return table;
}

bool hasCheckMark(int command)
{
    // Scans all seven entries. Any other command, including the 0 of separators and popups, gives
    // false.
    return std::find(kCheckable.begin(), kCheckable.end(), command) != kCheckable.end();
}

}  // namespace qm::app
