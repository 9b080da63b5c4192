// The whole life of a connection on the virtual tester, as the tester and the window
// see it: every report, pause and window call from the greeting through the first
// acquisition cycle, the removal and the rest state at closing. Compared as a whole
// with a reviewed transcript; set QM_UPDATE_TRANSCRIPTS=1 to rewrite the files after a
// deliberate change, then review the diff.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "EngineHarness.h"
#include "config/Records.h"
#include "engine/Station.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

struct TranscriptCase {
    const char* name;
    sim::Model model;
    std::function<void(test::Rig&)> prepare;  // changes the tester's configuration first
};

// Rewrites fields of a page on the tester (before the station connects).
void editPage(test::Rig& rig, std::uint8_t page, const std::function<void(Block64&)>& edit)
{
    Block64 bytes{};
    ASSERT_TRUE(rig.channel.ReadPageLocked(page, bytes));
    edit(bytes);
    ASSERT_TRUE(rig.channel.WritePageLocked(page, bytes));
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class ConnectTranscript : public ::testing::TestWithParam<TranscriptCase> {};

TEST_P(ConnectTranscript, MatchesReviewedTranscript)
{
    const TranscriptCase& c = GetParam();
    test::Rig rig(c.model);
    if (c.prepare)
        c.prepare(rig);
    rig.transcript.clear();
    {
        Station station(rig.channel, rig.grid, rig.view, rig.clock);
        // One acquisition cycle, then the tester leaves.
        station.setCycleObserver([&station](const CycleReport&) { station.testerRemoved(); });
        ASSERT_TRUE(station.startConnection(true));
        ASSERT_TRUE(station.waitSessionEnd(10s));
        if (station.state() == ConnectionState::Unrecognised)
            station.testerRemoved();  // no loop ran: the removal shows the look at once
        EXPECT_EQ(station.state(), ConnectionState::Disconnected);
        rig.transcript.add("-- closing");
        station.shutdown();
    }
    const std::string path = std::string(QM_ENGINE_TRANSCRIPTS) + "/" + c.name + ".txt";
    const std::string got = rig.transcript.text();
    if (std::getenv("QM_UPDATE_TRANSCRIPTS")) {
        std::ofstream(path) << got;
        GTEST_SKIP() << "rewrote " << path;
    }
    EXPECT_EQ(got, readFile(path)) << "transcript differs from " << path;
}

INSTANTIATE_TEST_SUITE_P(
    Models, ConnectTranscript,
    ::testing::Values(
        TranscriptCase{"single_english", sim::Model::Single, nullptr},
        // Chinese, certificate hidden, a distributor with the delay counter, a custom
        // channel order in force, delay mode holding the LED lines.
        TranscriptCase{"single_chinese_delay", sim::Model::Single,
                       [](test::Rig& rig) {
                           editPage(rig, layout::kPageGlobal, [](Block64& p) {
                               p[layout::global::kFlags] = layout::global::kBuzzerEnable |
                                                           layout::global::kLedEnable |
                                                           layout::global::kCertificateHidden;
                           });
                           editPage(rig, layout::kPageIdentity, [](Block64& p) {
                               writeTextField(p, layout::identity::kDistributorCode, "kavrin");
                           });
                           editPage(rig, layout::kPageStatus, [](Block64& p) {
                               p[layout::status::kDelayEnable] = layout::status::kDelayOn;
                           });
                           ChannelOrderRecord order{};
                           for (int i = 0; i < 32; ++i)
                               order[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(31 - i);
                           order[32] = layout::memory::kOrderInForce;
                           ASSERT_TRUE(rig.channel.WriteChannelOrder(0, order));
                       }},
        TranscriptCase{"multi_2x3", sim::Model::Multi, nullptr},
        TranscriptCase{"multi_grid_too_large", sim::Model::Multi,
                       [](test::Rig& rig) {
                           editPage(rig, layout::kPageGlobal,
                                    [](Block64& p) { p[layout::global::kExpandBoardRow] = 9; });
                       }},
        TranscriptCase{"unknown_model", sim::Model::Single,
                       [](test::Rig& rig) {
                           editPage(rig, layout::kPageIdentity, [](Block64& p) {
                               writeTextField(p, layout::identity::kDeviceType, "QUILLOMETRICSX");
                               writeTextField(p, layout::identity::kDistributorCode, "NOBODY");  // default row
                           });
                       }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm
