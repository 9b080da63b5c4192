// The delay counter's bytes in page 255 on the virtual tester.
#include <gtest/gtest.h>

#include "DialogRig.h"
#include "dialogs/DelayCounter.h"

namespace qm {
namespace {

using test::Rig;

// The count byte is the typed number's low byte: 300 stores 44 (300 - 256), -1 stores 255, 256
// stores 0.
struct DelayCase {
    std::uint8_t storedMode;  // byte 38 before
    bool on;
    long long typed;
    std::uint8_t mode, count;  // bytes 38 and 39 after
};

TEST(DelayCounter, WritesModeAndTheCountsLowByteAndKeepsTheRestOfThePage)
{
    // The written mode depends only on the switch, 0x55 on and 0x30 off, whatever byte 38 held
    // before.
    const DelayCase cases[] = {
        {0x30, true, 300, 0x55, 44},  {0x55, false, -1, 0x30, 255}, {0x41, false, 7, 0x30, 7},
        {0x41, true, 0, 0x55, 0},     {0x55, true, 255, 0x55, 255}, {0x30, true, 256, 0x55, 0},
    };
    for (const DelayCase& c : cases) {
        // A fresh tester per case, so one case's writes cannot leak into the next.
        Rig rig(sim::Model::Single);
        Block64 page{};
        // Distinct bytes 0xA0 + i make a stray write to any other byte of the page visible.
        for (int i = 0; i < 64; ++i)
            page[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0xA0 + i);
        page[38] = c.storedMode;
        test::setTesterPage(rig, layout::kPageStatus, page);

        const auto shown = readDelaySetting(rig.channel);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->delayOn(), c.storedMode == 0x55);  // only 0x55 counts as on

        ASSERT_TRUE(writeDelaySetting(rig.channel, c.on, c.typed));
        // Only bytes 38 and 39 may differ from the page as set.
        Block64 expected = page;
        expected[38] = c.mode;
        expected[39] = c.count;
        EXPECT_EQ(test::testerPage(rig, layout::kPageStatus), expected) << "typed " << c.typed;
    }
}

TEST(DelayCounter, OkMatchesTheReviewedTranscript)
{
    Rig rig(sim::Model::Single);  // factory: off, count 3
    // Clearing drops the rig's start-up traffic, so the transcript holds only the Ok write.
    rig.transcript.clear();
    // Write detail puts the written bytes into the transcript, so the golden file pins them too.
    rig.transcript.setWriteDetail(true);
    ASSERT_TRUE(writeDelaySetting(rig.channel, true, 300));
    test::expectTranscript(rig.transcript, "delay_ok");
}

}  // namespace
}  // namespace qm
