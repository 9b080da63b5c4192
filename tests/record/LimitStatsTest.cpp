// Limits learned from a population: every expected number below is worked out by hand
// from the fixture's values (written next to each case).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

#include "RecordFixture.h"
#include "record/LimitSource.h"
#include "record/LimitStats.h"

using namespace qm;
using namespace qm::record;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Feeds one cell (0,0) per unit; `rawOf(unit)` gives channel 0..2, the rest read 500.
struct Population {
    std::vector<ChannelValues> raw;
    std::vector<std::array<std::uint8_t, kChannels>> state;
    std::vector<ChannelValues> noise;
    ChannelValues lower{}, upper{};

    LearnedLimits learn(double k) const
    {
        LimitLearner l(k);
        for (std::size_t u = 0; u < raw.size(); ++u) {
            l.beginUnit();
            CellSample s;
            s.raw = raw[u];
            if (u < state.size())
                s.state = state[u];
            if (u < noise.size())
                s.noise = noise[u];
            s.lower = lower;
            s.upper = upper;
            l.addCell(s);
            l.endUnit();
        }
        return l.result();
    }
};

ChannelValues values(std::initializer_list<std::uint16_t> first, std::uint16_t rest = 500)
{
    ChannelValues v;
    v.fill(rest);
    std::size_t i = 0;
    for (std::uint16_t x : first)
        v[i++] = x;
    return v;
}

}  // namespace

// Channel 0: 10, 20, 30 -> mean 20, σ = √((100 + 0 + 100) / 2) = 10.
// K = 1.5: limits 5..35, Cpk = min(35 − 20, 20 − 5) / 30 = 0.5.
// Limits in force 0..50: Cpk = min(30, 20) / 30 = 0.667.
// Channel 1: 0, 0, 30 -> mean 10, σ = √((100 + 100 + 400) / 2) = 17.32; K = 6 reaches
// below 0 (clamped to 0) and 113.92 (114).
// Channel 2: 65535, 65535, 65505 -> mean 65525, σ 17.32; upper clamped to 65535, lower
// 65525 − 103.92 = 65421.08 -> 65421.
// Channel 3: closed (state 1) in the second unit: 2 units, 100 and 110 -> mean 105,
// σ = √(25 + 25) = 7.07.
// Channel 4: closed in every unit: not reported.
TEST(LimitLearner, MeanSigmaLimitsAndCpkOfAHandWorkedPopulation)
{
    Population p;
    p.raw = {values({10, 0, 65535, 100, 9}), values({20, 0, 65535, 999, 9}), values({30, 30, 65505, 110, 9})};
    std::array<std::uint8_t, kChannels> open{}, closed3{};
    open[4] = closed3[4] = 1;
    closed3[3] = 1;
    p.state = {open, closed3, open};
    p.lower.fill(0);
    p.upper.fill(50);

    LearnedLimits l = p.learn(1.5);
    ASSERT_EQ(l.units, 3);
    ASSERT_EQ(l.cells.size(), 1u);
    const LearnedCell& cell = l.cells[0];
    EXPECT_EQ(cell.channels.size(), 31u);  // channel 4 closed everywhere
    EXPECT_EQ(cell.find(4), nullptr);

    const LearnedChannel* c0 = cell.find(0);
    ASSERT_NE(c0, nullptr);
    EXPECT_EQ(c0->stats.units, 3);
    EXPECT_DOUBLE_EQ(c0->stats.mean, 20.0);
    EXPECT_DOUBLE_EQ(c0->stats.sd, 10.0);
    EXPECT_EQ(c0->stats.min, 10);
    EXPECT_EQ(c0->stats.max, 30);
    EXPECT_EQ(c0->proposed.base, 20);
    EXPECT_EQ(c0->proposed.lower, 5);
    EXPECT_EQ(c0->proposed.upper, 35);
    EXPECT_NEAR(c0->cpkProposed, 0.5, 1e-12);
    EXPECT_NEAR(c0->cpkCurrent, 2.0 / 3.0, 1e-12);

    const LearnedChannel* c3 = cell.find(3);
    ASSERT_NE(c3, nullptr);
    EXPECT_EQ(c3->stats.units, 2);
    EXPECT_DOUBLE_EQ(c3->stats.mean, 105.0);
    EXPECT_NEAR(c3->stats.sd, std::sqrt(50.0), 1e-9);

    l.setK(6.0);
    const LearnedChannel* c1 = l.cells[0].find(1);
    EXPECT_EQ(c1->proposed.lower, 0);  // 10 − 103.92, clamped, not wrapped
    EXPECT_EQ(c1->proposed.upper, 114);
    const LearnedChannel* c2 = l.cells[0].find(2);
    EXPECT_EQ(c2->proposed.upper, 65535);  // 65628.92, clamped, not wrapped
    EXPECT_EQ(c2->proposed.lower, 65421);
    // K changes the proposal only: 20 ± 60 -> 0 (clamped) .. 80, Cpk = min(60, 20) / 30.
    const LearnedChannel* k6 = l.cells[0].find(0);
    EXPECT_EQ(k6->proposed.upper, 80);
    EXPECT_EQ(k6->proposed.lower, 0);
    EXPECT_NEAR(k6->cpkProposed, 20.0 / 30.0, 1e-12);
    EXPECT_NEAR(k6->cpkCurrent, 2.0 / 3.0, 1e-12);
}

TEST(LimitLearner, CapabilityCases)
{
    struct Case {
        double mean, sd, lower, upper, cpk;
    } cases[] = {
        {20, 10, 5, 35, 0.5},      // centred
        {20, 10, 0, 50, 20.0 / 30},  // the nearer limit counts
        {20, 10, 25, 50, -5.0 / 30},  // mean below the window: negative
        {7, 0, 0, 10, kInf},         // no spread inside the window
        {7, 0, 8, 10, -kInf},        // no spread outside it
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(processCapability(c.mean, c.sd, c.lower, c.upper), c.cpk) << c.mean << " " << c.lower;
}

// Units' largest active-channel noise: 3, 9, 5, 7 (a closed channel's 40 does not count).
// Nearest rank: q = 0.999 -> rank ⌈3.996⌉ = 4 -> 9; q = 0.5 -> rank 2 -> 5.
TEST(LimitLearner, NoiseLimitIsAHighQuantileOfEachUnitsLargestNoise)
{
    Population p;
    std::array<std::uint8_t, kChannels> state{};
    state[31] = 1;
    for (std::uint16_t n : {3, 9, 5, 7}) {
        p.raw.push_back(values({100}));
        p.state.push_back(state);
        ChannelValues noise = values({1, n}, 2);
        noise[31] = 40;
        p.noise.push_back(noise);
    }
    const LearnedLimits l = p.learn(6);
    EXPECT_EQ(l.noiseUnits, 4);
    EXPECT_EQ(l.noiseLimit, std::optional<std::uint16_t>(9));
    CountHistogram h;
    for (std::uint16_t n : {3, 9, 5, 7})
        h.add(n);
    EXPECT_EQ(h.quantile(0.5), std::optional<std::uint16_t>(5));
    EXPECT_EQ(CountHistogram().quantile(0.999), std::nullopt);

    Population quiet;  // no noise stored: no proposal
    quiet.raw = {values({1})};
    EXPECT_EQ(quiet.learn(6).noiseLimit, std::nullopt);
}

TEST(LimitTable, ReadsTheChannelsItNamesAndRefusesMalformedLines)
{
    const std::string header = "row,col,channel,units,mean,sd,min,max,current_lower,current_upper,cpk_current,"
                               "baseline,lower,upper,cpk_proposed\r\n";
    std::string error;
    const auto cells = parseLimitsCsv(header + "0,1,3,40,1000.00,2.00,995,1004,900,1100,16.67,1000,988,1012,2.00\r\n"
                                               "# comment\r\n"
                                               "0,1,5,40,7.00,0.00,7,7,0,10,inf,7,7,7,inf\r\n",
                                      error);
    ASSERT_TRUE(cells) << error;
    ASSERT_EQ(cells->size(), 1u);
    const CellLimits& c = (*cells)[0];
    EXPECT_EQ(c.row, 0);
    EXPECT_EQ(c.col, 1);
    EXPECT_TRUE(c.values.set[3]);
    EXPECT_TRUE(c.values.set[5]);
    EXPECT_FALSE(c.values.set[4]);
    EXPECT_EQ(c.values.base[3], 1000);
    EXPECT_EQ(c.values.lower[3], 988);
    EXPECT_EQ(c.values.upper[3], 1012);

    const char* bad[] = {
        "",                                                                         // no header
        // '@' stands for the header line
        "row,col\n",                                                                // another table
        "@0,1,3,40,1,1,1,1,1,1,1,70000,1,1,1\n",                                    // beyond 16 bits
        "@0,1,32,40,1,1,1,1,1,1,1,1,1,1,1\n",                                       // no channel 32
        "@0,1,3,40,1,1,1,1,1,1,1,1,1,1\n",                                          // a field short
        "@0,1,3,40,1,1,1,1,1,1,1,1,1,1,1\n0,1,3,40,1,1,1,1,1,1,1,2,2,2,1\n",        // channel twice
    };
    for (std::size_t i = 0; i < std::size(bad); ++i) {
        std::string text = bad[i];
        if (!text.empty() && text[0] == '@')
            text = header + text.substr(1);
        EXPECT_FALSE(parseLimitsCsv(text, error)) << i;
    }
}

TEST(LimitSource, StoredListsAreReadStrictly)
{
    std::array<std::uint16_t, 3> out{};
    EXPECT_EQ(parseStoredList(u"1,22,65535", out), 3);
    EXPECT_EQ(out[1], 22);
    EXPECT_EQ(out[2], 65535);
    EXPECT_EQ(parseStoredList(u"", out), 0);
    for (const char16_t* bad : {u"1,,2", u"1,2,", u"1,2,3,4", u"65536", u"-1", u"1, 2"})
        EXPECT_EQ(parseStoredList(bad, out), -1) << QString::fromUtf16(bad).toStdString();
}

// The population read from a record file: only the passing first tests count (a failed
// unit and a retest of a passing serial are left out). Channel 0 of cell (0,0) reads
// 10, 20, 30 in the three passing first tests -> mean 20, σ 10, as above. The limits in
// force are those stored with the newest of them (D: 5..35).
TEST(LimitSource, LearnsFromThePassingFirstTestsOfARecordFile)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    RecordStore store;
    QString error;
    ASSERT_TRUE(store.open(dir.filePath(QStringLiteral("r.sqlite")), false, error)) << error.toStdString();
    auto unit = [](const char* serial, std::uint16_t ch0, bool failing, std::uint16_t lower) {
        UnitRecord u = test::makeUnit(serial, failing, 1000, 1, 1);
        u.cells[0].values[0] = ch0;
        u.cells[0].lower.fill(lower);
        u.cells[0].upper.fill(static_cast<std::uint16_t>(lower + 30));
        return u;
    };
    for (const UnitRecord& u : {unit("A", 10, false, 1), unit("B", 500, true, 2), unit("C", 20, false, 3),
                                unit("A", 900, false, 4), unit("D", 30, false, 5)})
        ASSERT_TRUE(store.store(u, error)) << error.toStdString();

    const auto learned = learnLimits(store, {}, 6.0, error);
    ASSERT_TRUE(learned) << error.toStdString();
    EXPECT_EQ(learned->units, 3);
    const LearnedChannel* c0 = learned->cells.at(0).find(0);
    ASSERT_NE(c0, nullptr);
    EXPECT_DOUBLE_EQ(c0->stats.mean, 20.0);
    EXPECT_DOUBLE_EQ(c0->stats.sd, 10.0);
    EXPECT_EQ(c0->currentLower, 5);
    EXPECT_EQ(c0->currentUpper, 35);
    EXPECT_NEAR(c0->cpkCurrent, 15.0 / 30.0, 1e-12);
    EXPECT_EQ(learned->cells.at(0).find(5)->stats.mean, 1005.0);
}
