// The record on a real PostgreSQL server (the throwaway cluster of
// scripts/with-postgres.sh; skipped without it): the schema and clock on the server,
// eight stations storing at once, the server stopped hard in the middle, a server
// that refuses the station at start, and limits learned from units of two stations.
#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <thread>

#include "PgCluster.h"
#include "RecordFixture.h"
#include "record/LimitSource.h"
#include "record/LineStore.h"
#include "record/RecordStore.h"
#include "tool/ToolCommand.h"

#include <sstream>

using namespace qm;
using namespace qm::record;
using test::PgCluster;

namespace {

// Every unit's measured time is this base plus a few milliseconds, so units are distinct and
// ordered.
constexpr std::int64_t kDec1 = 1796083200000;  // 2026-12-01T00:00:00Z

// Rows of `sql` on the database of `url`, fields joined by '|'.
QStringList serverRows(const QString& url, const QString& sql)
{
    // The URL is split into socket host, user and database the same way the stores do it.
    RecordTarget target;
    QString error;
    parseRecordTarget(url, target, error);
    QStringList out;
    {
        // A named connection keeps these queries apart from the default connection; the inner
        // block ends db and query before removeDatabase, which Qt requires.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("pg_rows"));
        db.setHostName(target.host);
        db.setUserName(target.user);
        db.setDatabaseName(target.database);
        if (db.open()) {
            QSqlQuery q(db);
            // A failing statement becomes a row starting "error: ", so a QCOMPARE shows the
            // server's message.
            if (!q.exec(sql))
                out << QStringLiteral("error: ") + q.lastError().text();
            while (q.next()) {
                QStringList fields;
                for (int i = 0; i < q.record().count(); ++i)
                    fields << (q.value(i).isNull() ? QStringLiteral("NULL") : q.value(i).toString());
                out << fields.join(QLatin1Char('|'));
            }
        } else {
            out << QStringLiteral("error: ") + db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("pg_rows"));
    return out;
}

LineStoreOptions lineOptions(const QString& url, const QString& outbox)
{
    LineStoreOptions o;
    QString error;
    parseRecordTarget(url, o.target, error);
    o.outbox = outbox;
    o.station = QStringLiteral("st-a");
    o.retryMs = 0;  // try the server again at every chance
    return o;
}


// Two stations' units, stored in this order into `target` (a file or a server): 1 × 2
// cells, channel 0 of cell (0,0) reading the number given, channel 31 masked, the
// limits in force of the station (st-a 50..150, st-b 150..250) and a noise per unit.
// Both stations start lot L1; st-a starts L2 before its last unit. B2 fails and st-b's
// test of A1 is a retest: neither counts.
bool writeTwoStations(const QString& target, QString& error)
{
    // Two stores on the same target, each with its own station name, as two stations on one line.
    RecordStore a, b;
    a.setStation(QStringLiteral("st-a"));
    b.setStation(QStringLiteral("st-b"));
    if (!a.open(target, false, error) || !b.open(target, false, error) ||
        !a.startLot(QStringLiteral("L1"), kDec1, error) || !b.startLot(QStringLiteral("L1"), kDec1, error))
        return false;
    struct Unit {
        RecordStore* store;
        const char* serial;
        std::uint16_t ch0;
        std::uint16_t noise;
        bool failing;
    };
    // The null entry is a marker: st-a starts lot L2 there, so A3 is the only unit outside L1.
    // st-b's A1 reads 900 but, being a retest, never enters the means below.
    const Unit units[] = {{&a, "A1", 100, 4, false}, {&b, "B1", 200, 6, false}, {&a, "A2", 110, 4, false},
                          {&b, "B2", 205, 6, true},  {&b, "A1", 900, 6, false}, {&b, "B3", 210, 6, false},
                          {nullptr, "", 0, 0, false}, {&a, "A3", 120, 8, false}};
    // time is increased before each unit: A1 at +1 ms through B3 at +6; L2 starts at +6 and A3 is
    // at +7.
    std::int64_t time = kDec1;
    for (const Unit& u : units) {
        if (u.store == nullptr) {
            if (!a.startLot(QStringLiteral("L2"), time, error))
                return false;
            continue;
        }
        UnitRecord unit = test::makeUnit(u.serial, u.failing, ++time, 1, 2);
        const bool stationA = u.store == &a;
        // Both cells of every unit get the station's limits, channel 31 masked and a noise of 2 on
        // every channel but 0.
        for (CellRecord& cell : unit.cells) {
            cell.lower.fill(stationA ? 50 : 150);
            cell.upper.fill(stationA ? 150 : 250);
            cell.states[31] = 1;
            cell.noise.emplace();
            cell.noise->fill(2);
            (*cell.noise)[0] = u.noise;
        }
        // Only cell (0,0) channel 0 varies; cell (0,1) keeps makeUnit's 1000 + channel, so its
        // channel 5 reads 1005 in every unit.
        unit.cells[0].values[0] = u.ch0;
        if (!u.store->store(unit, error))
            return false;
    }
    return true;
}

// `qmtool limits learn --csv` on `target` with the selection's options.
std::pair<int, std::string> learnCsv(const QString& target, const std::vector<std::string>& selection)
{
    // --min-units 1 lets a selection of only two units still give limits.
    std::vector<std::string> argv = {"limits", "learn", "--db", target.toStdString(), "--min-units", "1", "--csv"};
    argv.insert(argv.end(), selection.begin(), selection.end());
    std::ostringstream out, err;
    const int code = tool::runTool(argv, out, err);
    // stdout on success and stderr on failure, so a failing run shows its message.
    return {code, code == 0 ? out.str() : err.str()};
}

}  // namespace

class RecordPostgresTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test slot, so each slot skips without the cluster's environment.
    void init()
    {
        if (!PgCluster::available())
            QSKIP("no PostgreSQL cluster (run under scripts/with-postgres.sh)");
    }

    void aUnitOnTheServerKeepsItsRowsAndTheServersClock()
    {
        // Each test gets its own database, so counts never include another test's rows.
        const QString url = PgCluster::freshDatabase(QStringLiteral("one"));
        RecordStore store;
        store.setStation(QStringLiteral("st-1"));
        QString error;
        QVERIFY2(store.open(url, false, error), qPrintable(error));
        // Opening an empty database creates the schema at this build's version.
        QCOMPARE(store.schemaVersion(), kSchemaVersion);
        // The same serial from the same station a second later is reported as a retest.
        const auto first = store.store(test::makeUnit("P1", true, kDec1 + 1500), error);
        QVERIFY2(first.has_value(), qPrintable(error));
        const auto again = store.store(test::makeUnit("P1", false, kDec1 + 2500), error);
        QVERIFY2(again.has_value(), qPrintable(error));
        QVERIFY(again->retest);
        // measured is the unit's own time (base + 1500 ms gives 00:00:01.500); time is the
        // server's now(), only checked to be within 60 s and of timestamptz type.
        QCOMPARE(serverRows(url, QStringLiteral("SELECT serial, retest, station, verdict, "
                                                "to_char(measured AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS.MS'), "
                                                "abs(extract(epoch from now() - time)) < 60, pg_typeof(time) "
                                                "FROM units ORDER BY id")),
                 (QStringList{QStringLiteral("P1|0|st-1|FAIL|2026-12-01 00:00:01.500|true|timestamp with time zone"),
                              QStringLiteral("P1|1|st-1|PASS|2026-12-01 00:00:02.500|true|timestamp with time zone")}));
        // Only the first P1 fails; the passing retest adds no failure rows.
        QCOMPARE(serverRows(url, QStringLiteral("SELECT row, col, channel, side, value FROM failures ORDER BY row, col")),
                 (QStringList{QStringLiteral("0|0|7|low|400"), QStringLiteral("0|1|20|high|1600")}));
        // 2 units × 2 × 2 cells = 8; lower limits and states are stored as 32 comma-separated
        // values, all zero since makeUnit sets none.
        QCOMPARE(serverRows(url, QStringLiteral("SELECT COUNT(*), MIN(lower), MIN(state) FROM cells")),
                 QStringList{QStringLiteral("8|0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0|"
                                            "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0")});
        // The readers on the server: one station, its yield, an export with its times.
        Selection all;
        const auto stats = store.stats(all, error);
        QVERIFY2(stats.has_value(), qPrintable(error));
        QCOMPARE(stats->units, 2);
        QCOMPARE(stats->retests, 1);
        const auto byStation = store.statsByStation(all, error);
        QVERIFY(byStation.has_value());
        QCOMPARE(byStation->size(), std::size_t{1});
        // The one failed unit is the first P1.
        QCOMPARE(byStation->at(QStringLiteral("st-1")).failed, 1);
        std::vector<ExportRow> rows;
        QVERIFY(store.exportRows(all, [&rows](const ExportRow& r) {
            rows.push_back(r);
            return true;
        }, error));
        // One export row per cell: 2 units × 4 cells.
        QCOMPARE(rows.size(), std::size_t{8});
        // measured is exported as UTC with milliseconds; time comes from the server's clock, so
        // only its Z suffix is checked.
        QCOMPARE(rows[0].measured, QStringLiteral("2026-12-01T00:00:01.500Z"));
        QVERIFY(rows[0].time.endsWith(QLatin1Char('Z')));
        QCOMPARE(rows[0].station, QStringLiteral("st-1"));
        // Values travel as literals to the server: quotes, backslashes, GS and non-ASCII stay as scanned.
        const std::string odd = "O'Brien \\x\x1d'; DROP TABLE units; --\xc3\xa9";
        QVERIFY2(store.store(test::makeUnit(odd, false, kDec1 + 3000), error), qPrintable(error));
        QCOMPARE(serverRows(url, QStringLiteral("SELECT serial FROM units WHERE id = (SELECT MAX(id) FROM units)")),
                 QStringList{QString::fromStdString(odd)});
        // The odd unit's failures, cells and unit row are removed so the count below is back to 2.
        serverRows(url, QStringLiteral("DELETE FROM failures WHERE unit_id = (SELECT MAX(id) FROM units)"));
        serverRows(url, QStringLiteral("DELETE FROM cells WHERE unit_id = (SELECT MAX(id) FROM units)"));
        serverRows(url, QStringLiteral("DELETE FROM units WHERE id = (SELECT MAX(id) FROM units)"));
        // A reader refuses a newer schema and changes nothing.
        serverRows(url, QStringLiteral("UPDATE schema_version SET version = %1").arg(kSchemaVersion + 1));
        RecordStore newer;
        QVERIFY(!newer.open(url, false, error));
        QVERIFY2(error.contains(QStringLiteral("newer station")), qPrintable(error));
        // The refused open left the two units as they were.
        QCOMPARE(serverRows(url, QStringLiteral("SELECT COUNT(*) FROM units")), QStringList{QStringLiteral("2")});
    }

    // 8 threads × 200 units; each thread has its own RecordStore and so its own connection to the
    // server.
    void eightStationsAtOnceStoreEveryUnitOnce()
    {
        // A fresh database: the eight also race to create the schema.
        const QString url = PgCluster::freshDatabase(QStringLiteral("line"));
        constexpr int kStations = 8;
        constexpr int kUnits = 200;
        std::atomic<int> failures{0};
        std::vector<std::thread> stations;
        for (int s = 0; s < kStations; ++s) {
            // s is captured by value so each thread keeps its own station number.
            stations.emplace_back([&, s] {
                RecordStore store;
                store.setStation(QStringLiteral("st-%1").arg(s));
                QString error;
                if (!store.open(url, false, error)) {
                    qWarning("%s", qPrintable(error));
                    ++failures;
                    return;
                }
                for (int i = 0; i < kUnits; ++i) {
                    // Every station's first panel is the same one, tested everywhere at once.
                    const std::string serial = i == 0 ? "SHARED" : "S" + std::to_string(s) + "-" + std::to_string(i);
                    // Units with i % 7 == 0 fail, SHARED among them; each unit has 2 × 2 cells.
                    if (!store.store(test::makeUnit(serial, i % 7 == 0, kDec1 + i, 2, 2), error)) {
                        qWarning("%s", qPrintable(error));
                        ++failures;
                    }
                }
            });
        }
        for (auto& t : stations)
            t.join();
        QCOMPARE(failures.load(), 0);
        // 1600 rows, each with its own id and uid, and no station stored a serial twice.
        QCOMPARE(serverRows(url, QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT id), COUNT(DISTINCT uid), "
                                                "COUNT(DISTINCT station || '/' || serial) FROM units")),
                 QStringList{QStringLiteral("1600|1600|1600|1600")});
        QCOMPARE(serverRows(url, QStringLiteral("SELECT COUNT(*) FROM units GROUP BY station HAVING COUNT(*) <> 200")),
                 QStringList{});
        // The shared serial: tested eight times, a first test once.
        QCOMPARE(serverRows(url, QStringLiteral("SELECT COUNT(*), SUM(retest) FROM units WHERE serial = 'SHARED'")),
                 QStringList{QStringLiteral("8|7")});
        // 1600 units × 4 cells.
        QCOMPARE(serverRows(url, QStringLiteral("SELECT COUNT(*) FROM cells")), QStringList{QStringLiteral("6400")});
        // The race to create the schema leaves one schema_version row.
        QCOMPARE(serverRows(url, QStringLiteral("SELECT COUNT(*), MAX(version) FROM schema_version")),
                 QStringList{QStringLiteral("1|2")});
        // Each station has a lot row although none called startLot.
        QCOMPARE(serverRows(url, QStringLiteral("SELECT COUNT(DISTINCT station) FROM lots")),
                 QStringList{QStringLiteral("8")});
    }

    void theServerStoppedHardInTheMiddleLosesNothing()
    {
        const QString url = PgCluster::freshDatabase(QStringLiteral("outage"));
        QTemporaryDir dir;
        LineStore line;
        QString warning, error;
        // With the server up, opening gives no warning.
        QVERIFY2(line.open(lineOptions(url, dir.filePath(QStringLiteral("outbox.sqlite"))), warning, error),
                 qPrintable(error));
        QVERIFY2(warning.isEmpty(), qPrintable(warning));
        int serial = 0;
        // serial is shared across calls, so the units are U0..U29 in the order stored; waiting
        // says whether each one is expected to stay in the outbox.
        const auto storeSome = [&](int n, bool waiting) {
            for (int i = 0; i < n; ++i) {
                const auto stored = line.store(test::makeUnit("U" + std::to_string(serial), false, kDec1 + serial), error);
                ++serial;
                QVERIFY2(stored.has_value(), qPrintable(error));
                QCOMPARE(stored->waiting, waiting);
            }
        };
        storeSome(10, false);
        // Stopped with -m immediate, the server goes down hard in the middle of the test.
        QVERIFY(PgCluster::control({QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("immediate")}));
        storeSome(10, true);  // the station goes on; the units wait
        // All ten units stored during the outage are in the outbox.
        QCOMPARE(line.waiting(), 10);
        QVERIFY(PgCluster::control({QStringLiteral("start")}));
        // The station died after a unit reached the server but before the outbox forgot
        // it: the same unit is sent again by the next forward.
        QString why;
        {
            RecordStore outbox;
            // The outbox is opened as a plain RecordStore and its oldest waiting unit, U10, is
            // copied straight to the server.
            QVERIFY(outbox.open(dir.filePath(QStringLiteral("outbox.sqlite")), true, why));
            const auto units = outbox.oldestUnits(1, why);
            QCOMPARE(units.size(), std::size_t{1});
            RecordStore server;
            QVERIFY2(server.open(url, false, why), qPrintable(why));
            QVERIFY(server.store(units[0].second, why));
        }
        // The server is back: the next unit goes behind the waiting ones, which are
        // forwarded first.
        storeSome(10, false);
        QCOMPARE(line.waiting(), 0);
        // 30 rows although U10 reached the server twice: the second copy is recognised and not
        // stored again.
        QCOMPARE(serverRows(url, QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT serial), COUNT(DISTINCT uid) FROM units")),
                 QStringList{QStringLiteral("30|30|30")});
        // In order: the unit numbers follow the serials.
        const QStringList order = serverRows(url, QStringLiteral("SELECT serial FROM units ORDER BY id"));
        QStringList expected;
        // U0..U29 in id order: the waiting units went to the server in their order and before the
        // new ones.
        for (int i = 0; i < 30; ++i)
            expected << QStringLiteral("U%1").arg(i);
        QCOMPARE(order, expected);
        // 30 units × 4 cells.
        QCOMPARE(serverRows(url, QStringLiteral("SELECT COUNT(*) FROM cells")), QStringList{QStringLiteral("120")});
    }

    void aServerThatRefusesTheStationAtStartGetsTheUnitsLater()
    {
        struct Case {
            const char* name;
            QString url;
            QByteArray password;
            const char* says;
        };
        const QString pwUser = qEnvironmentVariable("QM_TEST_PG_PWUSER");
        // The first case reaches pwUser's database as pwUser with a bad password; the second
        // reaches a database that does not exist as the default user.
        const Case cases[] = {
            {"wrong password", PgCluster::url(pwUser, pwUser), "wrong-password", "password authentication failed"},
            {"unknown database", PgCluster::url(QStringLiteral("no_such_db_%1").arg(QCoreApplication::applicationPid())),
             "", "does not exist"},
        };
        for (const Case& c : cases) {
            QTemporaryDir dir;
            // libpq reads the password from PGPASSWORD; the second case sets it empty.
            qputenv("PGPASSWORD", c.password);
            LineStore line;
            QString warning, error;
            // Opening still succeeds; the server's refusal comes back as a warning naming the
            // record database.
            QVERIFY2(line.open(lineOptions(c.url, dir.filePath(QStringLiteral("outbox.sqlite"))), warning, error),
                     qPrintable(error));
            QVERIFY2(warning.contains(QLatin1String(c.says)) && warning.contains(QStringLiteral("record database")),
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.name), warning)));
            QVERIFY(!line.serverReachable());
            const auto stored = line.store(test::makeUnit("W1", false, kDec1), error);
            QVERIFY2(stored.has_value(), qPrintable(error));
            // With the server refusing, the unit is kept in the outbox.
            QVERIFY(stored->waiting);
            QCOMPARE(line.waiting(), 1);
        }
        // The right password: the waiting unit goes to the server.
        QTemporaryDir dir;
        const QString outbox = dir.filePath(QStringLiteral("outbox.sqlite"));
        {
            qputenv("PGPASSWORD", "wrong-password");
            LineStore line;
            QString warning, error;
            QVERIFY(line.open(lineOptions(PgCluster::url(pwUser, pwUser), outbox), warning, error));
            QVERIFY(line.store(test::makeUnit("W2", false, kDec1), error));
            QCOMPARE(line.waiting(), 1);
        }
        qputenv("PGPASSWORD", qgetenv("QM_TEST_PG_PASSWORD"));
        LineStore line;
        QString warning, error;
        QVERIFY2(line.open(lineOptions(PgCluster::url(pwUser, pwUser), outbox), warning, error), qPrintable(error));
        QVERIFY2(warning.isEmpty(), qPrintable(warning));
        // Opening with the right password does not send the waiting unit by itself; forward()
        // sends it and returns 1.
        QCOMPARE(line.waiting(), 1);
        QCOMPARE(line.forward(error), 1);
        QCOMPARE(line.waiting(), 0);
        // Cleared so later slots do not inherit the password.
        qunsetenv("PGPASSWORD");
        QCOMPARE(serverRows(PgCluster::url(pwUser), QStringLiteral("SELECT serial FROM units")),
                 QStringList{QStringLiteral("W2")});
    }

    void aHeadlessProducerRecordsOneUnitPerSerialLine()
    {
        const QString url = PgCluster::freshDatabase(QStringLiteral("produce"));
        QTemporaryDir dir;
        const QString serials = dir.filePath(QStringLiteral("serials.txt"));
        {
            QFile f(serials);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Four lines give three units: CR LF ends P-1, the empty line is skipped and P-3 ends
            // the file.
            f.write("P-1\r\n\nP-2\nP-3");  // CR LF, an empty line (no unit), no final LF
        }
        tool::CommandList commands;
        tool::addRecordCommands(commands);
        // produce is found by name among the record commands.
        const auto produce = std::find_if(commands.begin(), commands.end(),
                                          [](const tool::Command& c) { return c.name == std::string("produce"); });
        QVERIFY(produce != commands.end());
        std::ostringstream out, err;
        tool::Context ctx{"sim",
                          {"--record", url.toStdString(), "--serials", serials.toStdString(), "--station", "st-p",
                           "--outbox", dir.filePath(QStringLiteral("outbox.sqlite")).toStdString()},
                          out,
                          err};
        QCOMPARE(produce->run(ctx), 0);
        QVERIFY2(out.str().find("units: 3, not recorded: 0, waiting for the server: 0") != std::string::npos,
                 out.str().c_str());
        // Every unit has one stored cell per row × column.
        QCOMPARE(serverRows(url, QStringLiteral("SELECT serial, station, verdict, rows * cols = (SELECT COUNT(*) FROM "
                                                "cells c WHERE c.unit_id = u.id) FROM units u ORDER BY id")),
                 (QStringList{QStringLiteral("P-1|st-p|PASS|true"), QStringLiteral("P-2|st-p|PASS|true"),
                              QStringLiteral("P-3|st-p|PASS|true")}));
        // Every cell carries its noise over the settled cycles: 32 values.
        QCOMPARE(serverRows(url, QStringLiteral("SELECT COUNT(*) FROM cells WHERE array_length(string_to_array(noise, "
                                                "','), 1) <> 32")),
                 QStringList{QStringLiteral("0")});
    }

    void limitsLearnedFromTwoStationsOnTheServerAreThoseOfAFile()
    {
        const QString url = PgCluster::freshDatabase(QStringLiteral("learn"));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("line.sqlite"));
        QString error;
        // The same units go to the server and to a SQLite file, so both targets can be compared.
        QVERIFY2(writeTwoStations(url, error), qPrintable(error));
        QVERIFY2(writeTwoStations(file, error), qPrintable(error));

        // Channel 0 of cell (0,0), by hand; the limits in force are those of the newest
        // unit selected.
        struct Case {
            const char* name;
            std::vector<std::string> options;
            Selection selection;
            int units;
            double mean, sd;
            std::uint16_t lower, upper;
        };
        // Each selection matches one case's command-line options, so learnLimits and the command
        // see the same units.
        Selection stB, lotL1, since2000;
        stB.station = QStringLiteral("st-b");
        lotL1.lotName = QStringLiteral("L1");
        since2000.sinceMs = 946684800000;  // 2000-01-01T00:00:00Z
        const Case cases[] = {
            // 100, 200, 110, 210, 120: mean 148, σ = √(11080 / 4) = 52.631; A3 is the newest.
            {"every unit", {}, {}, 5, 148.0, std::sqrt(11080.0 / 4), 50, 150},
            // 200, 210: mean 205, σ = √(50 / 1) = 7.071.
            {"one station", {"--station", "st-b"}, stB, 2, 205.0, std::sqrt(50.0), 150, 250},
            // Both stations' L1 (A3 is in st-a's L2): 100, 200, 110, 210: mean 155, σ = √(10100 / 3).
            {"a lot of both stations", {"--lot", "L1"}, lotL1, 4, 155.0, std::sqrt(10100.0 / 3), 150, 250},
            // `time` is the server's clock on the server and the station's in a file (see the
            // store): a time before both selects every unit in both.
            {"since a time", {"--since", "2000-01-01"}, since2000, 5, 148.0, std::sqrt(11080.0 / 4), 50, 150},
        };
        RecordStore server;
        QVERIFY2(server.open(url, true, error), qPrintable(error));
        for (const Case& c : cases) {
            const auto learned = learnLimits(server, c.selection, 6.0, error);
            QVERIFY2(learned.has_value(), qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.name), error)));
            QCOMPARE(learned->units, c.units);
            QCOMPARE(learned->cells.size(), std::size_t{2});
            const LearnedChannel* ch0 = learned->cells[0].find(0);
            QVERIFY(ch0 != nullptr);
            QVERIFY2(std::abs(ch0->stats.mean - c.mean) < 1e-9, c.name);
            QVERIFY2(std::abs(ch0->stats.sd - c.sd) < 1e-9, c.name);
            // The limits in force are the newest selected unit's: A3 of st-a (50..150) for all
            // units and since the time, B3 of st-b (150..250) for st-b and for L1, where A3 is in
            // L2.
            QCOMPARE(ch0->currentLower, c.lower);
            QCOMPARE(ch0->currentUpper, c.upper);
            // Channel 31 is masked in every unit, so nothing is learned for it.
            QVERIFY2(learned->cells[0].find(31) == nullptr, c.name);  // masked everywhere
            QCOMPARE(learned->cells[1].find(5)->stats.mean, 1005.0);

            // The command's whole table, noise proposal included, is the file's.
            const auto fromServer = learnCsv(url, c.options);
            const auto fromFile = learnCsv(file, c.options);
            QVERIFY2(fromServer.first == 0, fromServer.second.c_str());
            QVERIFY2(fromFile.first == 0, fromFile.second.c_str());
            QCOMPARE(QString::fromStdString(fromServer.second), QString::fromStdString(fromFile.second));
        }
    }

    void recordLogFlushesTheOutboxToTheServer()
    {
        const QString url = PgCluster::freshDatabase(QStringLiteral("flush"));
        QTemporaryDir dir;
        const QString outbox = dir.filePath(QStringLiteral("outbox.sqlite"));
        {
            // The outbox is filled directly by a RecordStore with station st-f, and closed at the
            // end of the block.
            RecordStore o;
            o.setStation(QStringLiteral("st-f"));
            QString error;
            QVERIFY(o.open(outbox, false, error));
            QVERIFY(o.store(test::makeUnit("F1", false, kDec1), error));
            QVERIFY(o.store(test::makeUnit("F2", true, kDec1 + 1), error));
        }
        tool::CommandList commands;
        tool::addRecordCommands(commands);
        std::ostringstream out, err;
        tool::Context ctx{"sim", {"--db", url.toStdString(), "outbox", "--outbox", outbox.toStdString(), "--flush"}, out, err};
        // The first record command is run with the outbox subcommand and --flush: it sends both
        // waiting units and prints the counts.
        QCOMPARE(commands.front().run(ctx), 0);
        QCOMPARE(out.str(), std::string("forwarded: 2\nwaiting: 0\n"));
        // The units keep the station and verdict they had in the outbox.
        QCOMPARE(serverRows(url, QStringLiteral("SELECT serial, station, verdict FROM units ORDER BY id")),
                 (QStringList{QStringLiteral("F1|st-f|PASS"), QStringLiteral("F2|st-f|FAIL")}));
    }
};

// Creates the QCoreApplication the SQL drivers run under and runs each slot after init.
QTEST_GUILESS_MAIN(RecordPostgresTest)
#include "RecordPostgresTest.moc"
