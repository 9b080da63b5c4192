// A unit kept for later must come back exactly as it was measured: through the spool
// file (one JSON line per unit, including lines of older versions and lines that are
// not units) and through the outbox (an SQLite record read back for forwarding).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "record/RecordStore.h"
#include "record/UnitSpool.h"

using namespace qm;
using namespace qm::record;

namespace {

// A 1 × 2 unit in which every field differs from its default: cell (0,0) fails one
// channel low, one high and one by noise and has its noise; cell (0,1) passes, checks
// the correlation and has no noise.
UnitRecord fullUnit(const std::string& serial, const std::string& uid)
{
    UnitRecord u;
    u.serial = serial;
    u.timeMs = 1796083200517;
    u.host = "host-7";
    u.station = "line-2 station 4";
    u.uid = uid;
    u.lot = LotRef{"night shift", 1796080000123};
    u.tester = {"QUILLOMETRICSMAX", "0.1.0.5", "TESSO"};
    u.rows = 1;
    u.cols = 2;
    for (int col = 0; col < 2; ++col) {
        CellRecord c;
        c.row = 0;
        c.col = col;
        for (int ch = 0; ch < kChannels; ++ch) {
            const auto i = static_cast<std::size_t>(ch);
            c.values[i] = static_cast<std::uint16_t>(1000 + 7 * ch + col);
            c.lower[i] = static_cast<std::uint16_t>(500 + ch);
            c.upper[i] = static_cast<std::uint16_t>(1500 + 2 * ch + col);
            c.states[i] = static_cast<std::uint8_t>((ch + col) % 3);  // active, masked, shaded
        }
        u.cells.push_back(c);
    }
    CellRecord& failing = u.cells[0];
    failing.verdict = Verdict::Fail;
    failing.values[3] = 90;
    failing.values[9] = 2100;
    std::array<std::uint16_t, kChannels> noise{};
    for (int ch = 0; ch < kChannels; ++ch)
        noise[static_cast<std::size_t>(ch)] = static_cast<std::uint16_t>(2 + ch);
    noise[12] = 64;
    failing.noise = noise;
    failing.failing = {{3, 90, 503, 1506, false, false},
                       {9, 2100, 509, 1518, true, false},
                       {12, 64, 0, 40, false, true}};
    CellRecord& passing = u.cells[1];
    passing.verdict = Verdict::Pass;
    passing.correlation = 0.9375;
    passing.corrThreshold = 0.875;
    return u;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// 32 comma-separated values: `odd` at channel 3, 1000 elsewhere.
QByteArray channelList(int odd)
{
    QByteArray s;
    for (int ch = 0; ch < kChannels; ++ch)
        s += (ch ? "," : "") + QByteArray::number(ch == 3 ? odd : 1000);
    return s;
}

// A line as the version before station, uid, lot, limits, states and noise wrote it.
QByteArray oldLine(const QByteArray& serial)
{
    return R"({"serial":")" + serial + R"(","timeMs":1796083200500,"host":"line-3","model":"QUILLOMETRICSMAX",)"
           R"("firmware":"0.1.0.5","distributor":"TESSO","rows":1,"cols":1,"cells":[{"row":0,"col":0,)"
           R"("verdict":"FAIL","correlation":null,"corrThreshold":null,"failing":[[3,90,500,1500,false]],)"
           R"("values":[)" + channelList(90) + "]}]}";
}

TEST(UnitSpool, KeepsEveryFieldOfAUnitThroughItsFile)
{
    QTemporaryDir dir;
    const QString path = UnitSpool::besideRecord(dir.filePath(QStringLiteral("r.sqlite")));
    UnitRecord bare = fullUnit("B\x1D 2", "");  // what an older spool gives back: the store fills it in
    bare.station.clear();
    bare.lot.reset();
    const std::vector<UnitRecord> units{fullUnit("A\x1D 1", "3b0c4f5e-uid-a"), bare};
    {
        UnitSpool spool(path);
        QString error;
        for (const UnitRecord& u : units)
            ASSERT_TRUE(spool.push(u, error)) << error.toStdString();
    }
    UnitSpool reread(path);
    QString error;
    ASSERT_TRUE(reread.load(error)) << error.toStdString();
    ASSERT_EQ(reread.size(), units.size());
    for (std::size_t i = 0; i < units.size(); ++i)
        EXPECT_TRUE(reread.units()[i] == units[i]) << "unit " << i << ": " << unitToJson(reread.units()[i]).toStdString();
    EXPECT_STREQ(reread.units()[0].cells[0].failing[2].side(), "noise");
}

TEST(UnitSpool, LoadsALineOfTheVersionBeforeWithWhatThatVersionLoaded)
{
    QTemporaryDir dir;
    const QString path = UnitSpool::besideRecord(dir.filePath(QStringLiteral("r.sqlite")));
    writeFile(path, oldLine("A\\u001d1") + '\n');
    UnitRecord expected;
    expected.serial = "A\x1D" "1";
    expected.timeMs = 1796083200500;
    expected.host = "line-3";
    expected.tester = {"QUILLOMETRICSMAX", "0.1.0.5", "TESSO"};
    expected.rows = 1;
    expected.cols = 1;
    CellRecord cell;
    cell.verdict = Verdict::Fail;
    cell.values.fill(1000);
    cell.values[3] = 90;
    cell.failing = {{3, 90, 500, 1500, false, false}};
    expected.cells = {cell};  // no station, uid or lot; zero limits and states; no noise

    UnitSpool spool(path);
    QString error;
    ASSERT_TRUE(spool.load(error)) << error.toStdString();
    ASSERT_EQ(spool.size(), 1u);
    EXPECT_TRUE(spool.units().front() == expected) << unitToJson(spool.units().front()).toStdString();
}

TEST(UnitSpool, ALineThatIsNotAUnitIsReportedAndKeptWhileTheOthersLoad)
{
    QTemporaryDir dir;
    const QString path = UnitSpool::besideRecord(dir.filePath(QStringLiteral("r.sqlite")));
    const QByteArray values = channelList(90);
    const QList<QByteArray> notUnits{
        "{not json",
        "[1,2,3]",
        "{}",
        R"({"serial":"X","timeMs":1})",  // no cells
        oldLine("X").replace("[" + values + "]", "[" + values.left(values.lastIndexOf(',')) + "]"),  // 31 values
        oldLine("X").replace(",90,", ",70000,"),                       // not a 16-bit value
        oldLine("X").replace(R"("FAIL")", R"("MAYBE")"),              // no such verdict
        oldLine("X").replace("[[3,90,500,1500,false]]", "[[3,90,500]]"),  // a failing channel cut short
        oldLine("X").replace(R"("timeMs":1796083200500)", R"("timeMs":"soon")"),
    };
    QByteArray file = oldLine("GOOD-1") + '\n';
    for (const QByteArray& line : notUnits)
        file += line + '\n';
    file += oldLine("GOOD-2") + '\n';
    writeFile(path, file);

    UnitSpool spool(path);
    QString error;
    EXPECT_FALSE(spool.load(error));
    EXPECT_NE(error.indexOf(QStringLiteral("r.sqlite.spool")), -1) << error.toStdString();
    EXPECT_NE(error.indexOf(QStringLiteral("lines 2, 3, 4, 5, 6, 7, 8, 9, 10 are not units")), -1) << error.toStdString();
    ASSERT_EQ(spool.size(), 2u);
    EXPECT_EQ(spool.units()[0].serial, "GOOD-1");
    EXPECT_EQ(spool.units()[1].serial, "GOOD-2");

    // Once the units are stored the file holds exactly the lines that were not units.
    ASSERT_TRUE(spool.popFront(error));
    ASSERT_TRUE(spool.popFront(error));
    QByteArray kept;
    for (const QByteArray& line : notUnits)
        kept += line + '\n';
    EXPECT_EQ(readAll(path), kept);
    // A new unit goes in front of them; the next start loads it and reports them again.
    ASSERT_TRUE(spool.push(fullUnit("N", "uid-n"), error));
    UnitSpool again(path);
    EXPECT_FALSE(again.load(error));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again.units()[0] == fullUnit("N", "uid-n"));
    EXPECT_TRUE(readAll(path).endsWith(kept));
}

// The outbox of a line record is an SQLite record: what it gives back for forwarding
// must be the unit that went in.
TEST(Outbox, GivesBackEveryFieldOfAUnit)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    RecordStore outbox;
    outbox.setStation(QStringLiteral("this station"));
    QString error;
    ASSERT_TRUE(outbox.open(dir.filePath(QStringLiteral("outbox.sqlite")), false, error)) << error.toStdString();
    UnitRecord quiet = fullUnit("Q-2", "uid-q");
    for (CellRecord& c : quiet.cells)
        c.noise.reset();
    quiet.lot = LotRef{"day shift", 1796090000999};
    const std::vector<UnitRecord> units{fullUnit("A\x1D 1", "uid-a"), quiet};
    for (const UnitRecord& u : units)
        ASSERT_TRUE(outbox.store(u, error).has_value()) << error.toStdString();
    const auto back = outbox.oldestUnits(10, error);
    ASSERT_EQ(back.size(), units.size()) << error.toStdString();
    for (std::size_t i = 0; i < units.size(); ++i)
        EXPECT_TRUE(back[i].second == units[i]) << "unit " << i << ": " << unitToJson(back[i].second).toStdString();
}

}  // namespace
