#include "app/MenuTable.h"

#include <algorithm>
#include <array>

#include "config/Layout.h"

namespace qm::app {
namespace {

using K = MenuNode::Kind;

MenuNode item(TextId text, int command, bool enabled = true)
{
    return MenuNode{K::Item, text, command, enabled, {}};
}
MenuNode separator()
{
    return MenuNode{K::Separator, {}, 0, true, {}};
}
MenuNode popup(TextId text, std::vector<MenuNode> children)
{
    return MenuNode{K::Popup, text, 0, true, std::move(children)};
}

struct CheckRule {
    int command;
    bool (*checked)(const Page249Copy&);
};

bool flag(const Page249Copy& p, std::uint8_t bit)
{
    return (p[layout::global::kFlags] & bit) != 0;
}

constexpr std::array<CheckRule, 7> kCheckRules{{
    {command::ExcessIndication, [](const Page249Copy& p) { return p[layout::global::kGuiOverd] != 0; }},
    {command::BuzzerEnable, [](const Page249Copy& p) { return flag(p, layout::global::kBuzzerEnable); }},
    {command::BuzzerInvert, [](const Page249Copy& p) { return flag(p, layout::global::kBuzzerInvert); }},
    {command::LedEnable, [](const Page249Copy& p) { return flag(p, layout::global::kLedEnable); }},
    {command::LedInvert, [](const Page249Copy& p) { return flag(p, layout::global::kLedInvert); }},
    {command::LanguageChinese, [](const Page249Copy& p) { return !flag(p, layout::global::kEnglishUi); }},
    {command::LanguageEnglish, [](const Page249Copy& p) { return flag(p, layout::global::kEnglishUi); }},
}};

constexpr std::array<int, 8> kNoDialogYet{
    command::EditSetting, command::ExpandSetting, command::Camera,      command::EditDelayCounter,
    command::CheckUpdates, command::About,        command::HelpCertificate, command::CellSetting,
};

const CheckRule* findRule(int command)
{
    auto it = std::find_if(kCheckRules.begin(), kCheckRules.end(), [command](const CheckRule& r) { return r.command == command; });
    return it == kCheckRules.end() ? nullptr : &*it;
}

}  // namespace

const std::vector<MenuNode>& menuBarTable()
{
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
    static const std::vector<MenuNode> table{
        item(TextId::ContextSetting, command::CellSetting),
        separator(),
        item(TextId::ContextOneKeySetting, command::OneKeySetting),
    };
    return table;
}

bool hasCheckMark(int command)
{
    return findRule(command) != nullptr;
}

bool isChecked(int command, const Page249Copy& page249)
{
    const CheckRule* rule = findRule(command);
    return rule != nullptr && rule->checked(page249);
}

bool hasNoDialogYet(int command)
{
    return std::find(kNoDialogYet.begin(), kNoDialogYet.end(), command) != kNoDialogYet.end();
}

}  // namespace qm::app
