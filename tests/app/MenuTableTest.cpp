/*
 * Checks the menu table against a Page249Copy: each parameterized case writes only the flags byte
 * and the guiOverd byte, then expects the command to have a check mark and to be checked exactly
 * as the case says. A second test pins down which commands have no check mark and which have no
 * dialog yet.
 */
#include <gtest/gtest.h>

#include "app/MenuTable.h"
#include "config/Layout.h"

namespace qm::app {
namespace {

struct CheckCase {
    int command;
    std::uint8_t flags;  // page 249 byte 0
    std::uint8_t guiOverd;
    bool checked;
};

class CheckMarks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckMarks, FollowThePage249Copy)
{
    const CheckCase& c = GetParam();
    // Value-initialised to zeros, so only the two bytes set below can affect the result.
    Page249Copy page{};
    page[layout::global::kFlags] = c.flags;
    page[layout::global::kGuiOverd] = c.guiOverd;
    EXPECT_TRUE(hasCheckMark(c.command));
    EXPECT_EQ(isChecked(c.command, page), c.checked) << "command " << c.command;
}

// Pairs test one bit set alone, then with every other bit set: BuzzerEnable is checked at 0x01 but
// not at 0xFE. The two languages share bit 0x40 with opposite sense. ExcessIndication ignores
// flags 0xFF and is checked by guiOverd 2.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckMarks,
    ::testing::Values(CheckCase{command::ExcessIndication, 0xFF, 0, false}, CheckCase{command::ExcessIndication, 0, 2, true},
                      CheckCase{command::BuzzerEnable, 0x01, 0, true}, CheckCase{command::BuzzerEnable, 0xFE, 1, false},
                      CheckCase{command::BuzzerInvert, 0x02, 0, true}, CheckCase{command::BuzzerInvert, 0xFD, 0, false},
                      CheckCase{command::LedEnable, 0x04, 0, true}, CheckCase{command::LedEnable, 0xFB, 0, false},
                      CheckCase{command::LedInvert, 0x08, 0, true}, CheckCase{command::LedInvert, 0xF7, 0, false},
                      CheckCase{command::LanguageChinese, 0xBF, 0, true}, CheckCase{command::LanguageChinese, 0x40, 0, false},
                      CheckCase{command::LanguageEnglish, 0x40, 0, true}, CheckCase{command::LanguageEnglish, 0xBF, 0, false}));

TEST(MenuTable, CommandsWithoutCheckMarkOrDialog)
{
    Page249Copy all{};
    // With every byte at 0xFF, FileSave still shows no check, so no page bit can check it.
    all.fill(0xFF);
    EXPECT_FALSE(hasCheckMark(command::FileSave));
    EXPECT_FALSE(isChecked(command::FileSave, all));
    for (int c : {command::EditSetting, command::ExpandSetting, command::Camera, command::EditDelayCounter,
                  command::CheckUpdates, command::About, command::HelpCertificate, command::CellSetting})
        EXPECT_TRUE(hasNoDialogYet(c)) << c;
    for (int c : {command::FileSave, command::FileLoad, command::OneKeySetting, command::LanguageEnglish})
        EXPECT_FALSE(hasNoDialogYet(c)) << c;
}

}  // namespace
}  // namespace qm::app
