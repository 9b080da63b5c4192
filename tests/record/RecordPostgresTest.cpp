// The record on a real PostgreSQL server (the throwaway cluster of
// scripts/with-postgres.sh; skipped without it): the schema and clock on the server,
// eight stations storing at once, the server stopped hard in the middle, and a server
// that refuses the station at start.
#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <thread>

#include "PgCluster.h"
#include "RecordFixture.h"
#include "record/LineStore.h"
#include "record/RecordStore.h"
#include "tool/ToolCommand.h"

#include <sstream>

using namespace qm;
using namespace qm::record;
using test::PgCluster;

namespace {

constexpr std::int64_t kDec1 = 1796083200000;  // 2026-12-01T00:00:00Z

// Rows of `sql` on the database of `url`, fields joined by '|'.
QStringList serverRows(const QString& url, const QString& sql)
{
    RecordTarget target;
    QString error;
    parseRecordTarget(url, target, error);
    QStringList out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("pg_rows"));
        db.setHostName(target.host);
        db.setUserName(target.user);
        db.setDatabaseName(target.database);
        if (db.open()) {
            QSqlQuery q(db);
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

}  // namespace

class RecordPostgresTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        if (!PgCluster::available())
            QSKIP("no PostgreSQL cluster (run under scripts/with-postgres.sh)");
    }

    void aUnitOnTheServerKeepsItsRowsAndTheServersClock()
    {
        const QString url = PgCluster::freshDatabase(QStringLiteral("one"));
        RecordStore store;
        store.setStation(QStringLiteral("st-1"));
        QString error;
        QVERIFY2(store.open(url, false, error), qPrintable(error));
        QCOMPARE(store.schemaVersion(), kSchemaVersion);
        const auto first = store.store(test::makeUnit("P1", true, kDec1 + 1500), error);
        QVERIFY2(first.has_value(), qPrintable(error));
        const auto again = store.store(test::makeUnit("P1", false, kDec1 + 2500), error);
        QVERIFY2(again.has_value(), qPrintable(error));
        QVERIFY(again->retest);
        QCOMPARE(serverRows(url, QStringLiteral("SELECT serial, retest, station, verdict, "
                                                "to_char(measured AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS.MS'), "
                                                "abs(extract(epoch from now() - time)) < 60, pg_typeof(time) "
                                                "FROM units ORDER BY id")),
                 (QStringList{QStringLiteral("P1|0|st-1|FAIL|2026-12-01 00:00:01.500|true|timestamp with time zone"),
                              QStringLiteral("P1|1|st-1|PASS|2026-12-01 00:00:02.500|true|timestamp with time zone")}));
        QCOMPARE(serverRows(url, QStringLiteral("SELECT row, col, channel, side, value FROM failures ORDER BY row, col")),
                 (QStringList{QStringLiteral("0|0|7|low|400"), QStringLiteral("0|1|20|high|1600")}));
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
        QCOMPARE(byStation->at(QStringLiteral("st-1")).failed, 1);
        std::vector<ExportRow> rows;
        QVERIFY(store.exportRows(all, [&rows](const ExportRow& r) {
            rows.push_back(r);
            return true;
        }, error));
        QCOMPARE(rows.size(), std::size_t{8});
        QCOMPARE(rows[0].measured, QStringLiteral("2026-12-01T00:00:01.500Z"));
        QVERIFY(rows[0].time.endsWith(QLatin1Char('Z')));
        QCOMPARE(rows[0].station, QStringLiteral("st-1"));
        // A reader refuses a newer schema and changes nothing.
        serverRows(url, QStringLiteral("UPDATE schema_version SET version = %1").arg(kSchemaVersion + 1));
        RecordStore newer;
        QVERIFY(!newer.open(url, false, error));
        QVERIFY2(error.contains(QStringLiteral("newer station")), qPrintable(error));
        QCOMPARE(serverRows(url, QStringLiteral("SELECT COUNT(*) FROM units")), QStringList{QStringLiteral("2")});
    }

    void eightStationsAtOnceStoreEveryUnitOnce()
    {
        // A fresh database: the eight also race to create the schema.
        const QString url = PgCluster::freshDatabase(QStringLiteral("line"));
        constexpr int kStations = 8;
        constexpr int kUnits = 200;
        std::atomic<int> failures{0};
        std::vector<std::thread> stations;
        for (int s = 0; s < kStations; ++s) {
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
        QCOMPARE(serverRows(url, QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT id), COUNT(DISTINCT uid), "
                                                "COUNT(DISTINCT station || '/' || serial) FROM units")),
                 QStringList{QStringLiteral("1600|1600|1600|1600")});
        QCOMPARE(serverRows(url, QStringLiteral("SELECT COUNT(*) FROM units GROUP BY station HAVING COUNT(*) <> 200")),
                 QStringList{});
        // The shared serial: tested eight times, a first test once.
        QCOMPARE(serverRows(url, QStringLiteral("SELECT COUNT(*), SUM(retest) FROM units WHERE serial = 'SHARED'")),
                 QStringList{QStringLiteral("8|7")});
        QCOMPARE(serverRows(url, QStringLiteral("SELECT COUNT(*) FROM cells")), QStringList{QStringLiteral("6400")});
        QCOMPARE(serverRows(url, QStringLiteral("SELECT COUNT(*), MAX(version) FROM schema_version")),
                 QStringList{QStringLiteral("1|2")});
        QCOMPARE(serverRows(url, QStringLiteral("SELECT COUNT(DISTINCT station) FROM lots")),
                 QStringList{QStringLiteral("8")});
    }

    void theServerStoppedHardInTheMiddleLosesNothing()
    {
        const QString url = PgCluster::freshDatabase(QStringLiteral("outage"));
        QTemporaryDir dir;
        LineStore line;
        QString warning, error;
        QVERIFY2(line.open(lineOptions(url, dir.filePath(QStringLiteral("outbox.sqlite"))), warning, error),
                 qPrintable(error));
        QVERIFY2(warning.isEmpty(), qPrintable(warning));
        int serial = 0;
        const auto storeSome = [&](int n, bool waiting) {
            for (int i = 0; i < n; ++i) {
                const auto stored = line.store(test::makeUnit("U" + std::to_string(serial), false, kDec1 + serial), error);
                ++serial;
                QVERIFY2(stored.has_value(), qPrintable(error));
                QCOMPARE(stored->waiting, waiting);
            }
        };
        storeSome(10, false);
        QVERIFY(PgCluster::control({QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("immediate")}));
        storeSome(10, true);  // the station goes on; the units wait
        QCOMPARE(line.waiting(), 10);
        QVERIFY(PgCluster::control({QStringLiteral("start")}));
        // The station died after a unit reached the server but before the outbox forgot
        // it: the same unit is sent again by the next forward.
        QString why;
        {
            RecordStore outbox;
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
        QCOMPARE(serverRows(url, QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT serial), COUNT(DISTINCT uid) FROM units")),
                 QStringList{QStringLiteral("30|30|30")});
        // In order: the unit numbers follow the serials.
        const QStringList order = serverRows(url, QStringLiteral("SELECT serial FROM units ORDER BY id"));
        QStringList expected;
        for (int i = 0; i < 30; ++i)
            expected << QStringLiteral("U%1").arg(i);
        QCOMPARE(order, expected);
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
        const Case cases[] = {
            {"wrong password", PgCluster::url(pwUser, pwUser), "wrong-password", "password authentication failed"},
            {"unknown database", PgCluster::url(QStringLiteral("no_such_db_%1").arg(QCoreApplication::applicationPid())),
             "", "does not exist"},
        };
        for (const Case& c : cases) {
            QTemporaryDir dir;
            qputenv("PGPASSWORD", c.password);
            LineStore line;
            QString warning, error;
            QVERIFY2(line.open(lineOptions(c.url, dir.filePath(QStringLiteral("outbox.sqlite"))), warning, error),
                     qPrintable(error));
            QVERIFY2(warning.contains(QLatin1String(c.says)) && warning.contains(QStringLiteral("record database")),
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.name), warning)));
            QVERIFY(!line.serverReachable());
            const auto stored = line.store(test::makeUnit("W1", false, kDec1), error);
            QVERIFY2(stored.has_value(), qPrintable(error));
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
        QCOMPARE(line.waiting(), 1);
        QCOMPARE(line.forward(error), 1);
        QCOMPARE(line.waiting(), 0);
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
            f.write("P-1\r\n\nP-2\nP-3");  // CR LF, an empty line (no unit), no final LF
        }
        tool::CommandList commands;
        tool::addRecordCommands(commands);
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
        QCOMPARE(serverRows(url, QStringLiteral("SELECT serial, station, verdict, rows * cols = (SELECT COUNT(*) FROM "
                                                "cells c WHERE c.unit_id = u.id) FROM units u ORDER BY id")),
                 (QStringList{QStringLiteral("P-1|st-p|PASS|true"), QStringLiteral("P-2|st-p|PASS|true"),
                              QStringLiteral("P-3|st-p|PASS|true")}));
        // Every cell carries its noise over the settled cycles: 32 values.
        QCOMPARE(serverRows(url, QStringLiteral("SELECT COUNT(*) FROM cells WHERE array_length(string_to_array(noise, "
                                                "','), 1) <> 32")),
                 QStringList{QStringLiteral("0")});
    }

    void recordLogFlushesTheOutboxToTheServer()
    {
        const QString url = PgCluster::freshDatabase(QStringLiteral("flush"));
        QTemporaryDir dir;
        const QString outbox = dir.filePath(QStringLiteral("outbox.sqlite"));
        {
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
        QCOMPARE(commands.front().run(ctx), 0);
        QCOMPARE(out.str(), std::string("forwarded: 2\nwaiting: 0\n"));
        QCOMPARE(serverRows(url, QStringLiteral("SELECT serial, station, verdict FROM units ORDER BY id")),
                 (QStringList{QStringLiteral("F1|st-f|PASS"), QStringLiteral("F2|st-f|FAIL")}));
    }
};

QTEST_GUILESS_MAIN(RecordPostgresTest)
#include "RecordPostgresTest.moc"
