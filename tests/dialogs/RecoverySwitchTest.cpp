// The recovery switch on the virtual tester.
#include <gtest/gtest.h>

#include <cstring>

#include "DialogRig.h"
#include "config/ExpandGrid.h"
#include "dialogs/RecoverySwitch.h"

namespace qm {
namespace {

using test::Rig;

// Returns the 16 bytes from offset 48 of the page, zero bytes included, so a shorter name padded
// with zeros compares exactly.
std::string nameIn(const Block64& page)
{
    return std::string(reinterpret_cast<const char*>(page.data() + 48), 16);
}

// Page 249 after a switch: the set-up's defaults over the bytes as they were.
Block64 withDefaults(Block64 page, int cols, int rows)
{
    // Each pair is a byte index and the value a switch stores there. Indices not listed, such as 0
    // and 27 onwards, keep what the page held.
    const std::uint8_t defaults[][2] = {
        {4, 0xD0}, {5, 0x07},  // view max 2000
        {6, 0}, {7, 0},        // view min 0
        {8, 1},                // by percentage
        {9, 10}, {10, 0},      // 10 %
        {11, 100}, {12, 0}, {13, 100}, {14, 0},
        {15, 0},               // excess indication off
        {16, 1},               // one expand board at 0x70
        {17, 0x70}, {18, 0}, {19, 0}, {20, 0}, {21, 0}, {22, 0}, {23, 0}, {24, 0},
    };
    for (const auto& [index, value] : defaults)
        page[index] = value;
    // Columns and rows of the cell grid go in bytes 25 and 26. In these tests that is 0 and 0 for
    // one cell, and N and 1 for N cells.
    page[25] = static_cast<std::uint8_t>(cols);
    page[26] = static_cast<std::uint8_t>(rows);
    return page;
}

TEST(RecoverySwitch, OneToThreeWritesNameDefaultsAndEntriesZeroToTwoOnly)
{
    Rig rig(sim::Model::Single);
    // The expand table is prefilled with 0xEE, so any byte the switch leaves alone can be
    // recognised afterwards.
    test::fillTesterExpandTable(rig, 0xEE);
    const Block64 before = test::testerPage(rig, layout::kPageGlobal);

    RecoverySwitch recovery(rig.channel, rig.clock);
    EXPECT_EQ(recovery.run(3), SwitchOutcome::Succeeded);

    EXPECT_EQ(nameIn(test::testerPage(rig, layout::kPageIdentity)), "QuillometricsMax");
    EXPECT_EQ(test::testerPage(rig, layout::kPageGlobal), withDefaults(before, 3, 1));
    const auto table = test::testerExpandTable(rig);
    // Only the first 12 bytes, entries 0 to 2, may change. Every later byte of the 256 must still
    // hold the 0xEE fill.
    const std::uint8_t three[12] = {0, 0, 0, 0, 0, 1, 0, 1, 0, 2, 0, 2};
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(table[static_cast<std::size_t>(i)], i < 12 ? three[i] : 0xEE) << "byte " << i;
}

TEST(RecoverySwitch, OneToOneWritesItsNameAndDefaults)
{
    Rig rig(sim::Model::Multi);
    const Block64 before = test::testerPage(rig, layout::kPageGlobal);
    RecoverySwitch recovery(rig.channel, rig.clock);
    EXPECT_EQ(recovery.run(1), SwitchOutcome::Succeeded);
    // All 16 bytes are compared, so the zero padding after the shorter name must be written as
    // well.
    EXPECT_EQ(nameIn(test::testerPage(rig, layout::kPageIdentity)), std::string("Quillometrics\0\0\0", 16));
    EXPECT_EQ(test::testerPage(rig, layout::kPageGlobal), withDefaults(before, 0, 0));
}

TEST(RecoverySwitch, ATesterThatKeepsItsNameFails)
{
    // One to one stops before page 249; one to N has written it and the table already.
    for (const int cells : {1, 4}) {
        Rig rig(sim::Model::Multi);
        // With the name made read-only the switch cannot change it and must report NameNotTaken.
        // In the four-cell case the identity page starts out blank.
        if (cells == 4)
            test::setTesterPage(rig, layout::kPageIdentity, Block64{});  // a blank name
        ASSERT_EQ(rig.control("name readonly on").rfind("ok", 0), 0u);
        const Block64 before = test::testerPage(rig, layout::kPageGlobal);
        RecoverySwitch recovery(rig.channel, rig.clock);
        EXPECT_EQ(recovery.run(cells), SwitchOutcome::NameNotTaken) << cells;
        EXPECT_EQ(RecoverySwitch::outcomeText(SwitchOutcome::NameNotTaken), TextId::RecoverFailed);
        const Block64 after = test::testerPage(rig, layout::kPageGlobal);
        // The one-to-one path fails before touching page 249. The one-to-four path has already
        // stored its defaults with 4 columns and 1 row when it fails.
        if (cells == 1)
            EXPECT_EQ(after, before);
        else
            EXPECT_EQ(after, withDefaults(before, 4, 1));
    }
}

TEST(RecoverySwitch, OneToThreeMatchesTheReviewedTranscript)
{
    Rig rig(sim::Model::Single);
    test::fillTesterExpandTable(rig, 0xEE);
    rig.transcript.clear();
    rig.transcript.setWriteDetail(true);
    RecoverySwitch recovery(rig.channel, rig.clock);
    ASSERT_TRUE(recovery.prepare());
    // The marker line separates prepare's traffic from the switch itself in the stored transcript
    // this run is compared with.
    rig.transcript.add("-- switch to one to three");
    EXPECT_EQ(recovery.run(3), SwitchOutcome::Succeeded);
    test::expectTranscript(rig.transcript, "recover_one_to_three");
}

TEST(RecoverySwitch, DefaultsReplaceWhatThePageHeldAndKeepTheRest)
{
    // Every field a switch sets holds something else before; the flags and the
    // correlation threshold (bytes 0 and 27..34) keep their odd values.
    Rig rig(sim::Model::Multi);
    // Each byte gets its own value 0x90 + i, so any byte the switch overwrites, or keeps when it
    // should not, stands out.
    Block64 odd{};
    for (std::size_t i = 0; i < odd.size(); ++i)
        odd[i] = static_cast<std::uint8_t>(0x90 + i);
    for (const int cells : {1, 2}) {
        // The page is reset before each run, so the two-cell case starts from the same odd bytes
        // and not from the one-cell result.
        test::setTesterPage(rig, layout::kPageGlobal, odd);
        RecoverySwitch recovery(rig.channel, rig.clock);
        EXPECT_EQ(recovery.run(cells), SwitchOutcome::Succeeded) << cells;
        EXPECT_EQ(test::testerPage(rig, layout::kPageGlobal), withDefaults(odd, cells == 1 ? 0 : 2, cells == 1 ? 0 : 1))
            << cells;
    }
}

TEST(RecoverySwitch, ASilentTesterIsReportedAndNothingIsWritten)
{
    Rig rig(sim::Model::Multi);
    const Block64 identity = test::testerPage(rig, layout::kPageIdentity);
    const Block64 global = test::testerPage(rig, layout::kPageGlobal);
    // While the tester does not answer, prepare fails and run reports TesterLost. No transcript
    // line may then contain Write.
    ASSERT_EQ(rig.control("noanswer on").rfind("ok", 0), 0u);
    rig.transcript.clear();
    RecoverySwitch recovery(rig.channel, rig.clock);
    EXPECT_FALSE(recovery.prepare());
    EXPECT_EQ(recovery.run(3), SwitchOutcome::TesterLost);
    EXPECT_EQ(RecoverySwitch::outcomeText(SwitchOutcome::TesterLost), TextId::RecoverTesterLost);
    EXPECT_EQ(rig.transcript.text().find("Write"), std::string::npos) << rig.transcript.text();
    // Answers are switched back on before the pages are read, otherwise the reads used for the
    // comparison would fail too.
    ASSERT_EQ(rig.control("noanswer off").rfind("ok", 0), 0u);
    EXPECT_EQ(test::testerPage(rig, layout::kPageIdentity), identity);
    EXPECT_EQ(test::testerPage(rig, layout::kPageGlobal), global);
}

TEST(RecoverySwitch, NoticeTellsWhetherExpandBoardsAreNeeded)
{
    // One cell needs no expand boards. Every count from 2 to 8 gets the multi-board notice.
    EXPECT_EQ(RecoverySwitch::notice(1), TextId::RecoverNoticeSingle);
    for (int cells = 2; cells <= 8; ++cells)
        EXPECT_EQ(RecoverySwitch::notice(cells), TextId::RecoverNoticeMulti);
}

}  // namespace
}  // namespace qm
