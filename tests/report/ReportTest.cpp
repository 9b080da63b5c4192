// The line report: its figures on a hand-made line (LineFixture.h, counted by hand), the
// selections, the page's figures against `qmtool record-log stats`, and a page that
// stands alone whatever names the record holds.
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sstream>

#include "LineFixture.h"
#include "report/ReportHtml.h"
#include "report/ReportQueries.h"
#include "tool/ToolCommand.h"

using namespace qm;
using namespace qm::report;
using qm::report::test::at;

// Registers Selection with Qt's meta-type system, which QTest::addColumn and QFETCH need for the
// data-driven slot selectionsNarrowEveryPart.
Q_DECLARE_METATYPE(qm::record::Selection)

namespace {

// Puts all seven counts into one string, so a single QCOMPARE checks them together and a mismatch
// prints every figure at once. The hand-made line, for example, gives "9 units 4 passed 4 failed 1
// load 2 retests 3/6 first".
QString countsText(const YieldCounts& c)
{
    return QStringLiteral("%1 units %2 passed %3 failed %4 load %5 retests %6/%7 first")
        .arg(c.units)
        .arg(c.passed)
        .arg(c.failed)
        .arg(c.load)
        .arg(c.retests)
        .arg(c.firstPassed)
        .arg(c.firstTests);
}

// Keeps the order of the rows, so comparing the lists also checks the order in which the report
// sorts its groups.
QStringList groupsText(const std::vector<GroupRow>& rows)
{
    QStringList out;
    for (const GroupRow& g : rows)
        out << g.name + QStringLiteral(": ") + countsText(g.counts);
    return out;
}

// qmtool record-log with `args`; the exit code, the output in `out`.
int recordLog(const QStringList& args, std::string& out)
{
    // Runs the first command that addRecordCommands adds, with the args as its arguments. The
    // context names the "sim" device and captures both output streams.
    tool::CommandList commands;
    tool::addRecordCommands(commands);
    std::ostringstream o, e;
    tool::Context ctx{"sim", {}, o, e};
    for (const QString& a : args)
        ctx.args.push_back(a.toStdString());
    const int rc = commands.front().run(ctx);
    // Puts error text after normal output so that a failing call still shows its message in out.
    out = o.str() + e.str();
    return rc;
}

// Every data-figure of a page: name -> shown text.
std::map<QString, QString> figures(const QString& html)
{
    std::map<QString, QString> out;
    // Captures a figure name made of lowercase letters and hyphens, and the text up to the next
    // tag. If a name occurs twice, the later match overwrites the earlier one in the map.
    static const QRegularExpression figure(QStringLiteral("data-figure=\"([a-z-]+)\">([^<]*)<"));
    for (auto it = figure.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        out[m.captured(1)] = m.captured(2);
    }
    return out;
}

}  // namespace

class ReportTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Sends QStandardPaths lookups to test locations, so a run does not touch the user's real
        // configuration or data folders.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir_.isValid());
        // The fixture is written once into line.sqlite and shared by every slot; the later slots
        // open it with the flag set to true and only read it.
        path_ = dir_.filePath(QStringLiteral("line.sqlite"));
        record::RecordStore store;
        QString error;
        QVERIFY2(store.open(path_, false, error), qPrintable(error));
        QVERIFY2(report::test::writeLineFixture(store, error), qPrintable(error));
    }

    void figuresOfAHandMadeLine() { checkHandMadeLine(path_); }

    // The same queries on a PostgreSQL record (a throwaway server: scripts/with-postgres.sh).
    void figuresOfAHandMadeLineOnPostgres()
    {
        const QString socket = qEnvironmentVariable("QM_TEST_PG_SOCKET");
        // Without the socket from the wrapper script the slot is skipped, not failed.
        if (socket.isEmpty())
            QSKIP("no PostgreSQL server (run under scripts/with-postgres.sh)");
        const QString target = QStringLiteral("postgresql://%1@/postgres?host=%2")
                                   .arg(qEnvironmentVariable("QM_TEST_PG_USER"), socket);
        {
            // Scoped so that this writing store is closed before checkHandMadeLine opens the same
            // target again.
            record::RecordStore store;
            QString error;
            QVERIFY2(store.open(target, false, error), qPrintable(error));
            QVERIFY2(report::test::writeLineFixture(store, error), qPrintable(error));
        }
        checkHandMadeLine(target);
        compareWithStats({QStringLiteral("--db"), target});
        // Compared both for the whole record and for one lot, so the stats command and the page
        // must narrow the same way.
        compareWithStats({QStringLiteral("--db"), target, QStringLiteral("--lot"), QStringLiteral("B1")});
    }

private:
    // `record-log ARGS report` and `record-log ARGS stats`: the page's summary says what stats says.
    void compareWithStats(const QStringList& args)
    {
        const QString page = dir_.filePath(QStringLiteral("page.html"));
        std::string out;
        // The same page file is overwritten on each call; figures are read back from it, not from
        // the command's output.
        QCOMPARE(recordLog(args + QStringList{QStringLiteral("report"), QStringLiteral("--html"), page,
                                              QStringLiteral("--lang"), QStringLiteral("en")},
                           out),
                 0);
        QFile file(page);
        QVERIFY(file.open(QIODevice::ReadOnly));
        auto shown = figures(QString::fromUtf8(file.readAll()));
        // recordLog assigns out, so the report's output is replaced here by the stats output
        // alone.
        QCOMPARE(recordLog(args + QStringList{QStringLiteral("stats")}, out), 0);
        // "units: 9", "first-pass yield: 50.0 % (3 of 6; load 1)", ...
        std::map<QString, QString> stats;
        for (const QString& line : QString::fromStdString(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const auto colon = line.indexOf(QStringLiteral(": "));
            // Splits at the first ": " only, so "units: 9" becomes key "units" and value "9".
            stats[line.left(colon)] = line.mid(colon + 2);
        }
        // These five names must be spelled the same as the page's data-figure names and the stats
        // keys, or both sides read as empty strings.
        for (const char* name : {"units", "passed", "failed", "load", "retests"})
            QCOMPARE(shown[QString::fromLatin1(name)], stats[QString::fromLatin1(name)]);
        // The page shows only the percentage and stats adds counts after it. The required space
        // keeps a page value such as "5" from matching the start of "50.0 % (3 of 6; load 1)".
        QVERIFY2(stats[QStringLiteral("first-pass yield")].startsWith(shown[QStringLiteral("first-pass-yield")] +
                                                                      QLatin1Char(' ')),
                 qPrintable(stats[QStringLiteral("first-pass yield")] + QStringLiteral(" / ") +
                            shown[QStringLiteral("first-pass-yield")]));
    }

    void checkHandMadeLine(const QString& target)
    {
        record::RecordStore store;
        QString error;
        QVERIFY2(store.open(target, true, error), qPrintable(error));
        // An empty selection covers the whole record; target is passed as the source the report
        // names.
        const auto r = collectReport(store, {}, target, error);
        QVERIFY2(r.has_value(), qPrintable(error));
        QCOMPARE(countsText(r->total), QStringLiteral("9 units 4 passed 4 failed 1 load 2 retests 3/6 first"));
        QCOMPARE(groupsText(r->stations),
                 (QStringList{QStringLiteral("line-A: 4 units 2 passed 1 failed 1 load 1 retests 1/2 first"),
                              QStringLiteral("line-B: 5 units 2 passed 3 failed 0 load 1 retests 2/4 first")}));
        // Grouped by UTC hour. In 09 there are the S2 retest (passed), the S3 load and the first
        // test of S4 (failed), so one retest and 0 of 1 first tests passed.
        QCOMPARE(groupsText(r->hours),
                 (QStringList{QStringLiteral("2026-12-01T08: 2 units 1 passed 1 failed 0 load 0 retests 1/2 first"),
                              QStringLiteral("2026-12-01T09: 3 units 1 passed 1 failed 1 load 1 retests 0/1 first"),
                              QStringLiteral("2026-12-01T10: 4 units 2 passed 2 failed 0 load 1 retests 2/3 first")}));
        QCOMPARE(groupsText(r->lots),
                 (QStringList{QStringLiteral("A1: 4 units 2 passed 1 failed 1 load 1 retests 1/2 first"),
                              QStringLiteral("B1: 5 units 2 passed 3 failed 0 load 1 retests 2/4 first")}));
        QCOMPARE(r->lots[1].station, QStringLiteral("line-B"));
        // B1 was stored with at(9, 0) as its start, and it comes back as UTC text with
        // milliseconds.
        QCOMPARE(r->lots[1].started, QStringLiteral("2026-12-01T09:00:00.000Z"));
        // Most frequent first; low, high, noise and correlation kept apart.
        QStringList failures;
        for (const FailCount& f : r->failures)
            failures << QStringLiteral("%1,%2 ch%3 %4 x%5").arg(f.cell.first).arg(f.cell.second).arg(f.channel).arg(f.side).arg(f.count);
        // The correlation failure has no channel and shows as -1; the x3 entries come before the
        // single ones.
        QCOMPARE(failures, (QStringList{QStringLiteral("0,0 ch7 low x3"), QStringLiteral("0,1 ch20 high x3"),
                                        QStringLiteral("1,0 ch3 noise x1"), QStringLiteral("1,1 ch-1 correlation x1")}));
        // Serials tested more than once, the most failed first among equals; the unit
        // without a serial is nobody's retest.
        QStringList retested;
        for (const RetestedSerial& s : r->retested)
            retested << QStringLiteral("%1 %2 tests %3 passed %4 failed").arg(s.serial).arg(s.tests).arg(s.passed).arg(s.failed);
        // S4 and S2 have two tests each; S4 comes first because both of its tests failed.
        QCOMPARE(retested, (QStringList{QStringLiteral("S4 2 tests 0 passed 2 failed"),
                                        QStringLiteral("S2 2 tests 1 passed 1 failed")}));
        // Narrowed to one station, every part follows.
        record::Selection lineA;
        lineA.station = QStringLiteral("line-A");
        const auto a = collectReport(store, lineA, target, error);
        QVERIFY2(a.has_value(), qPrintable(error));
        QCOMPARE(countsText(a->total), QStringLiteral("4 units 2 passed 1 failed 1 load 1 retests 1/2 first"));
        // line-A has units only in hours 08 and 09, and its only failures are S2's ch 7 low and ch
        // 20 high.
        QCOMPARE(static_cast<int>(a->hours.size()), 2);
        QCOMPARE(static_cast<int>(a->failures.size()), 2);
    }

private slots:

    void selectionsNarrowEveryPart_data()
    {
        QTest::addColumn<record::Selection>("selection");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QStringList>("stations");
        QTest::addColumn<int>("failureKinds");
        record::Selection lot, station, since, both;
        lot.lotName = QStringLiteral("B1");
        station.station = QStringLiteral("line-A");
        since.sinceMs = at(10, 0);
        both.lotName = QStringLiteral("A1");
        both.sinceMs = at(9, 0);
        // failureKinds is the number of failure entries, one per cell, channel and side.
        QTest::newRow("lot B1") << lot << QStringLiteral("5 units 2 passed 3 failed 0 load 1 retests 2/4 first")
                                << QStringList{QStringLiteral("line-B")} << 4;
        QTest::newRow("station line-A") << station << QStringLiteral("4 units 2 passed 1 failed 1 load 1 retests 1/2 first")
                                        << QStringList{QStringLiteral("line-A")} << 2;
        // Since 10:00 holds S5 (noise fail), the S4 retest (fail), S6 and the unit without a
        // serial. The first tests are S5, S6 and the serial-less unit, 2 of them passed, giving 3
        // failure kinds.
        QTest::newRow("since 10:00") << since << QStringLiteral("4 units 2 passed 2 failed 0 load 1 retests 2/3 first")
                                     << QStringList{QStringLiteral("line-B")} << 3;
        // Since 09:00 lot A1 holds only the S2 retest and the S3 load, so there are no first tests
        // (0/0) and no failures.
        QTest::newRow("lot A1 since 09:00") << both << QStringLiteral("2 units 1 passed 0 failed 1 load 1 retests 0/0 first")
                                            << QStringList{QStringLiteral("line-A")} << 0;
    }
    void selectionsNarrowEveryPart()
    {
        QFETCH(record::Selection, selection);
        QFETCH(QString, total);
        QFETCH(QStringList, stations);
        QFETCH(int, failureKinds);
        record::RecordStore store;
        QString error;
        QVERIFY2(store.open(path_, true, error), qPrintable(error));
        const auto r = collectReport(store, selection, path_, error);
        QVERIFY2(r.has_value(), qPrintable(error));
        QCOMPARE(countsText(r->total), total);
        QStringList names;
        for (const GroupRow& g : r->stations)
            names << g.name;
        QCOMPARE(names, stations);
        QCOMPARE(static_cast<int>(r->failures.size()), failureKinds);
    }

    // The page's summary says what `record-log stats` says on the same record and selection.
    void pageFiguresEqualRecordLogStats_data()
    {
        QTest::addColumn<QStringList>("selection");
        QTest::newRow("all") << QStringList{};
        QTest::newRow("lot") << QStringList{QStringLiteral("--lot"), QStringLiteral("B1")};
        // The since bound is given as UTC text in the same form that recordLog receives it.
        QTest::newRow("since") << QStringList{QStringLiteral("--since"), QStringLiteral("2026-12-01T09:00Z")};
        QTest::newRow("station") << QStringList{QStringLiteral("--station"), QStringLiteral("line-A")};
    }
    void pageFiguresEqualRecordLogStats()
    {
        QFETCH(QStringList, selection);
        compareWithStats(QStringList{QStringLiteral("--file"), path_} + selection);
    }

    // Names from the record are text on the page, never markup; nothing is loaded.
    void pageStandsAloneWhateverTheRecordHolds()
    {
        // Built by hand without a store, so every text field can hold markup, quotes, placeholders
        // or control characters.
        ReportData d;
        d.selection.lot = QStringLiteral("<script>alert(1)</script>");
        d.selection.source = QStringLiteral("/tmp/a&b.sqlite");
        d.total = {3, 1, 2, 0, 1, 2, 1};
        d.stations = {{QStringLiteral("\"><img src=x onerror=alert(1)>"), {}, {}, d.total}};
        d.hours = {{QStringLiteral("2026-12-01T08"), {}, {}, d.total}};
        d.lots = {{QStringLiteral("%2 <b>"), QStringLiteral("2026-12-01T08:00:00.000Z"), QStringLiteral("s"), d.total}};
        d.failures = {{{0, 0}, 7, QStringLiteral("low"), 2}, {{1, 1}, -1, QStringLiteral("correlation"), 1}};
        d.retested = {{QStringLiteral("SN\x1d" "01<i>"), 2, 1, 1}};
        for (const Language language : {Language::English, Language::Chinese}) {
            const QString page = QString::fromUtf8(reportHtml(d, language));
            // The page's own policy forbids any source except inline styles, so a browser would
            // refuse to load anything even if markup slipped through.
            QVERIFY(page.contains(QStringLiteral("Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\"")));
            for (const char* never : {"<script", "<img", "<link", "<iframe", "<object", "url(", "@import", "<b>", "<i>", "\x1d"})
                QVERIFY2(!page.contains(QString::fromLatin1(never), Qt::CaseInsensitive), never);
            // No element has an attribute that loads or runs anything.
            static const QRegularExpression loads(QStringLiteral("<[a-z]+[^>]*\\s(src|href|on[a-z]+)="),
                                                  QRegularExpression::CaseInsensitiveOption);
            QVERIFY(!page.contains(loads));
            QVERIFY(page.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;")));
            QVERIFY(page.contains(QStringLiteral("&quot;&gt;&lt;img src=x onerror=alert(1)&gt;")));
            // A name holding %2 must come out as written, not replaced by a later substitution.
            QVERIFY(page.contains(QStringLiteral("%2 &lt;b&gt;")));
            // The raw group-separator character is forbidden above; it must appear as the four
            // visible characters backslash, x, 1, d.
            QVERIFY(page.contains(QStringLiteral("SN\\x1d01&lt;i&gt;")));
            // Addresses only as the SVG namespace, which names and loads nothing.
            QCOMPARE(page.count(QStringLiteral("://")), page.count(QStringLiteral("http://www.w3.org/2000/svg")));
        }
        QVERIFY(QString::fromUtf8(reportHtml(d, Language::Chinese)).contains(QStringLiteral("产线报告")));
        QVERIFY(QString::fromUtf8(reportHtml(d, Language::English)).contains(QStringLiteral("<title>Line report</title>")));
    }

    // Fifteen days of hourly units: more hours than a chart shows well, so days instead.
    void weeksOfUnitsAreChartedPerDay()
    {
        // A separate file, so the nine units in line.sqlite stay as the other slots count them.
        const QString path = dir_.filePath(QStringLiteral("weeks.sqlite"));
        record::RecordStore store;
        QString error;
        QVERIFY2(store.open(path, false, error), qPrintable(error));
        // 360 units, one at half past each hour. at() simply adds minutes, so hours beyond 23 roll
        // into the following days.
        for (int hour = 0; hour < 15 * 24; ++hour) {
            const bool failing = hour % 24 == 0;  // the first unit of every day fails
            QVERIFY2(store.store(record::test::makeUnit("W" + std::to_string(hour), failing, at(hour, 30)), error),
                     qPrintable(error));
        }
        const auto r = collectReport(store, {}, path, error);
        QVERIFY2(r.has_value(), qPrintable(error));
        QVERIFY(r->daily);
        QCOMPARE(static_cast<int>(r->hours.size()), 15);
        QCOMPARE(r->hours.front().name, QStringLiteral("2026-12-01"));
        // The last day has 24 distinct serials, so there are no retests; its one failing unit
        // leaves 23 of 24 first tests passed.
        QCOMPARE(countsText(r->hours.back().counts), QStringLiteral("24 units 23 passed 1 failed 0 load 0 retests 23/24 first"));
        QVERIFY(QString::fromUtf8(reportHtml(*r, Language::English)).contains(QStringLiteral("<h2>Per day (UTC)</h2>")));
    }

    void aSelectionWithoutUnitsSaysSo()
    {
        // A default ReportData has no units: the page shows no chart and "-" as the first-pass
        // yield, not a percentage.
        ReportData d;
        const QString page = QString::fromUtf8(reportHtml(d, Language::English));
        QVERIFY(page.contains(QStringLiteral("No units in this selection.")));
        QVERIFY(!page.contains(QStringLiteral("<svg")));
        QCOMPARE(figures(page)[QStringLiteral("first-pass-yield")], QStringLiteral("-"));
    }

private:
    // Lives as long as the test object, so line.sqlite persists across all slots; the directory
    // and its files are removed when the object is destroyed.
    QTemporaryDir dir_;
    QString path_;
};

// Creates a QCoreApplication, without a GUI, before running the slots in declaration order.
QTEST_GUILESS_MAIN(ReportTest)
#include "ReportTest.moc"
