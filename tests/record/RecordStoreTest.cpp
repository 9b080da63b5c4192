// The record file: what one unit leaves in it, retests, lots and yield, the shell
// commands on a small fixture, the schema step, files it must refuse, and a writer
// killed in the middle of a unit.
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sstream>

#include "RecordFixture.h"
#include "record/RecordSettings.h"
#include "record/RecordStore.h"
#include "record/UnitSpool.h"
#include "tool/ToolCommand.h"

using namespace qm;
using namespace qm::record;

namespace {

// Plain SQL on the file, beside the store, as any SQLite tool would read it.
class RawFile {
public:
    explicit RawFile(const QString& path) : name_(QStringLiteral("raw_%1").arg(++counter))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(path);
        db.open();
    }
    ~RawFile()
    {
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    // Every row of `sql`, fields joined by '|'.
    QStringList rows(const QString& sql) const
    {
        QSqlQuery q(QSqlDatabase::database(name_, false));
        QStringList out;
        if (!q.exec(sql))
            return {QStringLiteral("error")};
        while (q.next()) {
            QStringList fields;
            for (int i = 0; i < q.record().count(); ++i)
                fields << (q.value(i).isNull() ? QStringLiteral("NULL") : q.value(i).toString());
            out << fields.join(QLatin1Char('|'));
        }
        return out;
    }
    bool exec(const QString& sql) const { return QSqlQuery(QSqlDatabase::database(name_, false)).exec(sql); }

private:
    static inline int counter = 0;
    QString name_;
};

// qmtool record-log with `args`; returns the exit code, output in out/err.
int recordLog(const QStringList& args, std::string& out, std::string& err)
{
    tool::CommandList commands;
    tool::addRecordCommands(commands);
    std::ostringstream o, e;
    tool::Context ctx{"sim", {}, o, e};
    for (const QString& a : args)
        ctx.args.push_back(a.toStdString());
    const int rc = commands.front().run(ctx);
    out = o.str();
    err = e.str();
    return rc;
}

constexpr std::int64_t kDay = 24 * 3600 * 1000;
constexpr std::int64_t kDec1 = 1796083200000;  // 2026-12-01T00:00:00Z

}  // namespace

class RecordStoreTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void oneUnitLeavesItsCellsFailuresAndTester()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.sqlite"));
        RecordStore store;
        QString error;
        QVERIFY2(store.open(path, false, error), qPrintable(error));
        const auto stored = store.store(test::makeUnit("12345", true, kDec1 + 1500), error);
        QVERIFY2(stored.has_value(), qPrintable(error));
        QCOMPARE(stored->retest, false);

        RawFile raw(path);
        QCOMPARE(raw.rows(QStringLiteral("SELECT serial, retest, time, host, model, firmware, distributor, rows, "
                                         "cols, verdict FROM units")),
                 QStringList{QStringLiteral("12345|0|2026-12-01T00:00:01.500Z|line-3|QUILLOMETRICSMAX|0.1.0.5|TESSO|2|2|FAIL")});
        QCOMPARE(raw.rows(QStringLiteral("SELECT row, col, channel, side, value, lower, upper FROM failures "
                                         "ORDER BY row, col, channel")),
                 (QStringList{QStringLiteral("0|0|7|low|400|500|1500"), QStringLiteral("0|1|20|high|1600|500|1500")}));
        QCOMPARE(raw.rows(QStringLiteral("SELECT row, col, verdict, correlation FROM cells ORDER BY row, col")),
                 (QStringList{QStringLiteral("0|0|FAIL|NULL"), QStringLiteral("0|1|FAIL|NULL"),
                              QStringLiteral("1|0|PASS|NULL"), QStringLiteral("1|1|PASS|NULL")}));
        QString expectedRaw;
        for (int ch = 0; ch < 32; ++ch)
            expectedRaw += (ch ? QStringLiteral(",") : QString()) + QString::number(ch == 7 ? 400 : 1000 + ch);
        QCOMPARE(raw.rows(QStringLiteral("SELECT raw FROM cells WHERE row = 0 AND col = 0")), QStringList{expectedRaw});
    }

    void aSerialSeenBeforeIsARetest()
    {
        QTemporaryDir dir;
        RecordStore store;
        QString error;
        QVERIFY(store.open(dir.filePath(QStringLiteral("r.sqlite")), false, error));
        const char* serials[] = {"A", "B", "A", "", "", "A"};
        const bool retest[] = {false, false, true, false, false, true};
        std::int64_t lastId = 0;
        for (int i = 0; i < 6; ++i) {
            const auto s = store.store(test::makeUnit(serials[i], false, kDec1 + i), error);
            QVERIFY2(s.has_value(), qPrintable(error));
            QCOMPARE(s->retest, retest[i]);
            QVERIFY(s->id > lastId);  // units without a serial are told apart by their number
            lastId = s->id;
        }
    }

    void yieldAndShellCommandsOnAFixture()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.sqlite"));
        {
            RecordStore store;
            QString error;
            QVERIFY(store.open(path, false, error));
            QVERIFY(store.startLot(QStringLiteral("L1"), kDec1, error));
            // Lot L1, on Dec 1: A passes, B fails, A fails its retest, a unit without serial passes.
            QVERIFY(store.store(test::makeUnit("A", false, kDec1 + 1000), error));
            QVERIFY(store.store(test::makeUnit("B", true, kDec1 + 2000), error));
            QVERIFY(store.store(test::makeUnit("A", true, kDec1 + 3000), error));
            QVERIFY(store.store(test::makeUnit("", false, kDec1 + 4000), error));
            // Lot L2, on Dec 2: C passes, B passes its retest.
            QVERIFY(store.startLot(QStringLiteral("L2"), kDec1 + kDay, error));
            QVERIFY(store.store(test::makeUnit("C", false, kDec1 + kDay + 1000), error));
            QVERIFY(store.store(test::makeUnit("B", false, kDec1 + kDay + 2000), error));
            const auto lot = store.currentLot();
            QVERIFY(lot.has_value());
            QCOMPARE(lot->name, QStringLiteral("L2"));
            Selection current;
            current.lotId = lot->id;
            const YieldStats s = store.stats(current, error).value();
            QCOMPARE(s.units, 2);
            QCOMPARE(s.passed, 2);
            QCOMPARE(s.retests, 1);
            QCOMPARE(s.firstPassYield().value(), 100.0);
        }

        struct Case {
            QStringList args;
            int rc;
            std::string out;
        };
        const QString f = path;
        const Case cases[] = {
            {{QStringLiteral("--file"), f, QStringLiteral("stats")}, 0,
             "units: 6\npassed: 4\nfailed: 2\nload: 0\nretests: 2\nfirst-pass yield: 75.0 % (3 of 4; load 0)\n"},
            {{QStringLiteral("--file"), f, QStringLiteral("stats"), QStringLiteral("--lot"), QStringLiteral("L1")}, 0,
             "units: 4\npassed: 2\nfailed: 2\nload: 0\nretests: 1\nfirst-pass yield: 66.7 % (2 of 3; load 0)\n"},
            {{QStringLiteral("--file"), f, QStringLiteral("stats"), QStringLiteral("--since"),
              QStringLiteral("2026-12-01T00:00:02.500Z")}, 0,
             "units: 4\npassed: 3\nfailed: 1\nload: 0\nretests: 2\nfirst-pass yield: 100.0 % (2 of 2; load 0)\n"},
            {{QStringLiteral("--file"), f, QStringLiteral("stats"), QStringLiteral("--lot"), QStringLiteral("none")}, 0,
             "units: 0\npassed: 0\nfailed: 0\nload: 0\nretests: 0\nfirst-pass yield: - (load 0)\n"},
            {{QStringLiteral("--file"), f, QStringLiteral("fail-map")}, 0, {}},
            {{QStringLiteral("--file"), f}, 2, {}},
            {{QStringLiteral("--file"), f, QStringLiteral("export")}, 2, {}},
            {{QStringLiteral("--file"), f, QStringLiteral("stats"), QStringLiteral("--since"), QStringLiteral("monday")}, 2, {}},
            {{QStringLiteral("--file"), f, QStringLiteral("stats"), QStringLiteral("--csv")}, 2, {}},
            {{QStringLiteral("--file"), dir.filePath(QStringLiteral("missing.sqlite")), QStringLiteral("stats")}, 1, {}},
        };
        for (const Case& c : cases) {
            std::string out, err;
            QCOMPARE(recordLog(c.args, out, err), c.rc);
            if (!c.out.empty())
                QCOMPARE(out, c.out);
            QCOMPARE(err.empty(), c.rc == 0);
        }

        // The fail map: B and A's retest failed channel 7 of cell 0,0 and 20 of cell 0,1.
        std::string out, err;
        QCOMPARE(recordLog({QStringLiteral("--file"), f, QStringLiteral("fail-map")}, out, err), 0);
        const QStringList lines = QString::fromStdString(out).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 5);  // title, channel numbers, two cells, the end of the last line
        QVERIFY(lines[0].contains(QStringLiteral("over 6 units")));
        const QStringList cell00 = lines[2].simplified().split(QLatin1Char(' '));
        const QStringList cell01 = lines[3].simplified().split(QLatin1Char(' '));
        QCOMPARE(cell00.size(), 1 + 32 + 1);
        QCOMPARE(cell00[0], QStringLiteral("0,0"));
        QCOMPARE(cell00[1 + 7], QStringLiteral("2"));
        QCOMPARE(cell00.count(QStringLiteral(".")), 32);
        QCOMPARE(cell01[0], QStringLiteral("0,1"));
        QCOMPARE(cell01[1 + 20], QStringLiteral("2"));

        // CSV: one row per unit and cell, with the lot and the retest column.
        QCOMPARE(recordLog({QStringLiteral("--file"), f, QStringLiteral("export"), QStringLiteral("--csv")}, out, err), 0);
        const QStringList csv = QString::fromStdString(out).trimmed().split(QLatin1Char('\n'));
        QCOMPARE(csv.size(), 1 + 6 * 4);
        QVERIFY(csv[0].startsWith(QStringLiteral("unit,serial,time,lot,retest,host,model,firmware,distributor,rows,cols,"
                                                 "unit_verdict,row,col,verdict,correlation,corr_threshold,failing,ch0,")));
        QVERIFY(csv[0].endsWith(QStringLiteral(",ch31,station,measured")));
        QVERIFY2(csv[9].startsWith(QStringLiteral("3,A,2026-12-01T00:00:03.000Z,L1,1,line-3,QUILLOMETRICSMAX,0.1.0.5,"
                                                  "TESSO,2,2,FAIL,0,0,FAIL,,,7:low:400:500:1500,1000,")),
                 qPrintable(csv[9]));

        // JSON since Dec 2: the two units of lot L2, the retest marked.
        QCOMPARE(recordLog({QStringLiteral("--file"), f, QStringLiteral("export"), QStringLiteral("--json"),
                            QStringLiteral("--since"), QStringLiteral("2026-12-02T00:00Z")},
                           out, err),
                 0);
        const QJsonArray rows = QJsonDocument::fromJson(QByteArray::fromStdString(out)).array();
        QCOMPARE(rows.size(), 2 * 4);
        QCOMPARE(rows[0].toObject()[QStringLiteral("serial")].toString(), QStringLiteral("C"));
        QCOMPARE(rows[4].toObject()[QStringLiteral("serial")].toString(), QStringLiteral("B"));
        QCOMPARE(rows[4].toObject()[QStringLiteral("retest")].toBool(), true);
        QCOMPARE(rows[4].toObject()[QStringLiteral("raw")].toArray().size(), 32);
    }

    void aVersionOneFileIsMigratedInPlace()
    {
        // Written by the version-1 station: units B0 (FAIL), B1, B2 of host line-3 in one lot.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("v1.sqlite"));
        QVERIFY(QFile::copy(QStringLiteral(QM_RECORD_FIXTURES "/record-v1.sqlite"), path));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        {
            RecordStore reader;  // a reader never migrates
            QString error;
            QVERIFY(!reader.open(path, true, error));
            QVERIFY2(error.contains(QStringLiteral("schema 1")), qPrintable(error));
        }
        RecordStore store;
        store.setStation(QStringLiteral("line-3"));
        QString error;
        QVERIFY2(store.open(path, false, error), qPrintable(error));
        QCOMPARE(store.schemaVersion(), 2);
        RawFile raw(path);
        QCOMPARE(raw.rows(QStringLiteral("SELECT id, serial, verdict, station, measured, uid FROM units ORDER BY id")),
                 (QStringList{QStringLiteral("1|B0|FAIL|line-3|1970-01-01T00:00:01.000Z|NULL"),
                              QStringLiteral("2|B1|PASS|line-3|1970-01-01T00:00:01.001Z|NULL"),
                              QStringLiteral("3|B2|PASS|line-3|1970-01-01T00:00:01.002Z|NULL")}));
        QCOMPARE(raw.rows(QStringLiteral("SELECT id, station FROM lots")), QStringList{QStringLiteral("1|line-3")});
        QCOMPARE(raw.rows(QStringLiteral("SELECT COUNT(*), MIN(noise), MIN(lower) FROM cells")),
                 QStringList{QStringLiteral("192||")});
        QCOMPARE(raw.rows(QStringLiteral("SELECT unit_id, row, col, channel, side FROM failures ORDER BY channel")),
                 (QStringList{QStringLiteral("1|0|0|7|low"), QStringLiteral("1|0|1|20|high")}));
        // The station's lot goes on; the next unit is number 4, B0 again is a retest.
        const auto lot = store.currentLot();
        QVERIFY(lot.has_value());
        QCOMPARE(lot->id, 1);
        const auto next = store.store(test::makeUnit("B0", false, kDec1), error);
        QVERIFY2(next.has_value(), qPrintable(error));
        QCOMPARE(next->id, 4);
        QCOMPARE(next->retest, true);
        QCOMPARE(raw.rows(QStringLiteral("SELECT lot_id, station FROM units WHERE id = 4")),
                 QStringList{QStringLiteral("1|line-3")});
    }

    void versionTwoColumnsHoldStationNoiseAndLimits()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.sqlite"));
        RecordStore store;
        store.setStation(QStringLiteral("st-7"));
        QString error;
        QVERIFY(store.open(path, false, error));
        UnitRecord unit = test::makeUnit("N1", false, kDec1 + 5, 1, 1);
        std::array<std::uint16_t, kChannels> noise{};
        for (int ch = 0; ch < kChannels; ++ch) {
            noise[static_cast<std::size_t>(ch)] = static_cast<std::uint16_t>(ch % 4);
            unit.cells[0].lower[static_cast<std::size_t>(ch)] = static_cast<std::uint16_t>(500 + ch);
            unit.cells[0].upper[static_cast<std::size_t>(ch)] = 1500;
        }
        unit.cells[0].noise = noise;
        unit.cells[0].states[3] = kMasked;
        unit.cells[0].states[31] = kShaded;
        unit.uid = "uid-1";
        const auto first = store.store(unit, error);
        QVERIFY2(first.has_value(), qPrintable(error));
        const auto again = store.store(unit, error);  // the same uid: the same unit
        QVERIFY(again.has_value());
        QCOMPARE(again->id, first->id);
        RawFile raw(path);
        QCOMPARE(raw.rows(QStringLiteral("SELECT COUNT(*), MIN(station), MIN(uid), MIN(measured) FROM units")),
                 QStringList{QStringLiteral("1|st-7|uid-1|2026-12-01T00:00:00.005Z")});
        const QStringList cell = raw.rows(QStringLiteral("SELECT noise, lower, upper, state FROM cells"));
        QCOMPARE(cell.size(), 1);
        const QStringList columns = cell[0].split(QLatin1Char('|'));
        QCOMPARE(columns[0], QStringLiteral("0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3"));
        QVERIFY(columns[1].startsWith(QStringLiteral("500,501,502,")) && columns[1].endsWith(QStringLiteral(",531")));
        QCOMPARE(columns[2], QStringList(32, QStringLiteral("1500")).join(QLatin1Char(',')));
        QCOMPARE(columns[3], QStringLiteral("0,0,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,2"));
        QCOMPARE(raw.rows(QStringLiteral("SELECT station FROM lots")), QStringList{QStringLiteral("st-7")});
    }

    void stationsAreSelectedAndBrokenDownAndTheOutboxIsListed()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("line.sqlite"));
        {
            // Two stations on one file: st-a passes A and fails B; st-b passes C.
            RecordStore a, b;
            a.setStation(QStringLiteral("st-a"));
            b.setStation(QStringLiteral("st-b"));
            QString error;
            QVERIFY(a.open(path, false, error));
            QVERIFY(b.open(path, false, error));
            QVERIFY(a.store(test::makeUnit("A", false, kDec1), error));
            QVERIFY(a.store(test::makeUnit("B", true, kDec1 + 1), error));
            QVERIFY(b.store(test::makeUnit("C", false, kDec1 + 2), error));
            // Each station's current lot is its own.
            QVERIFY(a.startLot(QStringLiteral("a2"), kDec1 + 3, error));
            QCOMPARE(b.currentLot()->station, QStringLiteral("st-b"));
            QVERIFY(b.currentLot()->name != QStringLiteral("a2"));
        }
        std::string out, err;
        QCOMPARE(recordLog({QStringLiteral("--db"), path, QStringLiteral("stats")}, out, err), 0);
        QVERIFY2(QString::fromStdString(out).endsWith(
                     QStringLiteral("station st-a: units 2, passed 1, failed 1, load 0, retests 0, first-pass yield 50.0 %\n"
                                    "station st-b: units 1, passed 1, failed 0, load 0, retests 0, first-pass yield 100.0 %\n")),
                 out.c_str());
        QCOMPARE(recordLog({QStringLiteral("--db"), path, QStringLiteral("stats"), QStringLiteral("--station"),
                            QStringLiteral("st-b")},
                           out, err),
                 0);
        QVERIFY2(out.rfind("units: 1\npassed: 1\nfailed: 0\n", 0) == 0 && out.find("station ") == std::string::npos,
                 out.c_str());
        QCOMPARE(recordLog({QStringLiteral("--db"), path, QStringLiteral("fail-map")}, out, err), 0);
        QVERIFY2(out.find("station st-a: 2 units, 1 failed\nstation st-b: 1 units, 0 failed\n") != std::string::npos,
                 out.c_str());
        QCOMPARE(recordLog({QStringLiteral("--db"), path, QStringLiteral("export"), QStringLiteral("--csv"),
                            QStringLiteral("--station"), QStringLiteral("st-a")},
                           out, err),
                 0);
        const QStringList csv = QString::fromStdString(out).trimmed().split(QLatin1Char('\n'));
        QCOMPARE(csv.size(), 1 + 2 * 4);
        QVERIFY2(csv[1].endsWith(QStringLiteral(",st-a,2026-12-01T00:00:00.000Z")), qPrintable(csv[1]));

        // An outbox is a record file too: its units are listed oldest first.
        const QString outbox = dir.filePath(QStringLiteral("outbox.sqlite"));
        {
            RecordStore o;
            o.setStation(QStringLiteral("st-a"));
            QString error;
            QVERIFY(o.open(outbox, false, error));
            QVERIFY(o.store(test::makeUnit("W1", true, kDec1 + 5), error));
            QVERIFY(o.store(test::makeUnit("", false, kDec1 + 6), error));
        }
        QCOMPARE(recordLog({QStringLiteral("outbox"), QStringLiteral("--outbox"), outbox}, out, err), 0);
        QCOMPARE(out, std::string("waiting: 2\n#1 W1 station st-a measured 2026-12-01T00:00:00.005Z FAIL\n"
                                  "#2 - station st-a measured 2026-12-01T00:00:00.006Z PASS\n"));
        // Flushing needs a server; a file is refused, nothing is forwarded.
        QCOMPARE(recordLog({QStringLiteral("--db"), path, QStringLiteral("outbox"), QStringLiteral("--outbox"), outbox,
                            QStringLiteral("--flush")},
                           out, err),
                 1);
        QVERIFY2(err.find("is a file") != std::string::npos, err.c_str());
        QCOMPARE(recordLog({QStringLiteral("--db"), QStringLiteral("postgresql://me:secret@host/db"),
                            QStringLiteral("stats")},
                           out, err),
                 2);
        QVERIFY2(err.find("PGPASSWORD") != std::string::npos, err.c_str());
        QCOMPARE(recordLog({QStringLiteral("stats"), QStringLiteral("--flush")}, out, err), 2);
    }

    void aSchemaStepToTheCurrentVersionAgainChangesNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.sqlite"));
        QStringList schemaBefore, unitsBefore;
        {
            RecordStore store;
            QString error;
            QVERIFY(store.open(path, false, error));
            QCOMPARE(store.schemaVersion(), kSchemaVersion);
            QVERIFY(store.store(test::makeUnit("A", true, kDec1), error));
        }
        {
            RawFile raw(path);
            schemaBefore = raw.rows(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name"));
            unitsBefore = raw.rows(QStringLiteral("SELECT * FROM units"));
            QCOMPARE(raw.rows(QStringLiteral("SELECT version FROM schema_version")), QStringList{QString::number(kSchemaVersion)});
        }
        RecordStore again;
        QString error;
        QVERIFY2(again.open(path, false, error), qPrintable(error));
        RawFile raw(path);
        QCOMPARE(raw.rows(QStringLiteral("SELECT version FROM schema_version")), QStringList{QString::number(kSchemaVersion)});
        QCOMPARE(raw.rows(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name")), schemaBefore);
        QCOMPARE(raw.rows(QStringLiteral("SELECT * FROM units")), unitsBefore);
        QCOMPARE(raw.rows(QStringLiteral("SELECT COUNT(*) FROM lots")), QStringList{QStringLiteral("1")});
    }

    void filesItMustNotUseAreRefusedAndLeftAlone()
    {
        QTemporaryDir dir;
        const QString newer = dir.filePath(QStringLiteral("newer.sqlite"));
        {
            RecordStore store;
            QString error;
            QVERIFY(store.open(newer, false, error));
        }
        RawFile(newer).exec(QStringLiteral("UPDATE schema_version SET version = %1").arg(kSchemaVersion + 1));
        const QString foreign = dir.filePath(QStringLiteral("foreign.sqlite"));
        RawFile(foreign).exec(QStringLiteral("CREATE TABLE customers (name TEXT)"));
        // Claims to be a record file of this version, but has none of its tables.
        const QString pretender = dir.filePath(QStringLiteral("pretender.sqlite"));
        {
            RawFile raw(pretender);
            raw.exec(QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"));
            raw.exec(QStringLiteral("INSERT INTO schema_version VALUES (1)"));
            raw.exec(QStringLiteral("CREATE TABLE customers (name TEXT)"));
        }
        const QString text = dir.filePath(QStringLiteral("notes.txt"));
        {
            QFile f(text);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'x'));
        }
        const QString readOnly = dir.filePath(QStringLiteral("ro.sqlite"));
        QFile::copy(newer, readOnly);
        QFile::setPermissions(readOnly, QFileDevice::ReadOwner);

        struct Case {
            QString path;
            const char* why;
        };
        const Case cases[] = {
            {newer, "newer station"},
            {foreign, "not a record file"},
            {pretender, "not a record file"},
            {text, "not a database"},
            {dir.path(), "not a file"},
        };
        for (const Case& c : cases) {
            QFile file(c.path);
            const QByteArray before = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            file.close();
            RecordStore store;
            QString error;
            QVERIFY2(!store.open(c.path, false, error), c.why);
            QVERIFY2(error.contains(c.why) && error.contains(QFileInfo(c.path).fileName()), qPrintable(error));
            if (file.open(QIODevice::ReadOnly))
                QVERIFY2(file.readAll() == before, c.why);  // not even the journal mode in its header
            QVERIFY2(!QFileInfo::exists(c.path + QStringLiteral("-wal")), c.why);
        }
        RecordStore store;
        QString error;
        QVERIFY(!store.open(readOnly, false, error));
        QVERIFY2(error.contains(QStringLiteral("read-only")), qPrintable(error));
    }

    void aWriterKilledInTheMiddleOfAUnitLeavesOnlyWholeUnits()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("burst.sqlite"));
        constexpr int kWhole = 25;
        QProcess child;
        child.start(QStringLiteral(QM_BURST_WRITER), {path, QString::number(kWhole)});
        QVERIFY(child.waitForStarted());
        QByteArray said;
        QElapsedTimer waited;
        waited.start();
        while (!said.contains("mid-unit") && waited.elapsed() < 60000 && child.state() == QProcess::Running) {
            child.waitForReadyRead(1000);
            said += child.readAllStandardOutput();
        }
        QVERIFY2(said.contains("mid-unit"), child.readAllStandardError().constData());
        child.kill();  // SIGKILL: no clean-up of any kind
        QVERIFY(child.waitForFinished());

        RecordStore store;
        QString error;
        QVERIFY2(store.open(path, false, error), qPrintable(error));
        RawFile raw(path);
        QCOMPARE(raw.rows(QStringLiteral("PRAGMA integrity_check")), QStringList{QStringLiteral("ok")});
        QCOMPARE(raw.rows(QStringLiteral("SELECT COUNT(*), MIN(serial), MAX(id) FROM units")),
                 QStringList{QStringLiteral("%1|B0|%1").arg(kWhole)});
        // Every unit whole: 64 cells each, and two failing channels on every third one.
        QCOMPARE(raw.rows(QStringLiteral("SELECT COUNT(*) FROM units u WHERE (SELECT COUNT(*) FROM cells c "
                                         "WHERE c.unit_id = u.id) <> 64")),
                 QStringList{QStringLiteral("0")});
        QCOMPARE(raw.rows(QStringLiteral("SELECT COUNT(*) FROM failures")), QStringList{QString::number(2 * 9)});
        QCOMPARE(raw.rows(QStringLiteral("SELECT COUNT(*) FROM cells WHERE unit_id > %1").arg(kWhole)),
                 QStringList{QStringLiteral("0")});
        // The file takes the next unit as number kWhole + 1.
        const auto next = store.store(test::makeUnit("after", false, 0), error);
        QVERIFY(next.has_value());
        QCOMPARE(next->id, kWhole + 1);
    }

    void twoProcessesWritingOneFileBothSucceed()
    {
        // Both start on a file that does not exist yet, so they also create it together.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("shared.sqlite"));
        constexpr int kEach = 40;
        QProcess a, b;
        a.start(QStringLiteral(QM_BURST_WRITER), {path, QString::number(kEach), QStringLiteral("A")});
        b.start(QStringLiteral(QM_BURST_WRITER), {path, QString::number(kEach), QStringLiteral("B")});
        QVERIFY(a.waitForFinished(60000));
        QVERIFY(b.waitForFinished(60000));
        QVERIFY2(a.exitCode() == 0, a.readAllStandardError().constData());
        QVERIFY2(b.exitCode() == 0, b.readAllStandardError().constData());
        RawFile raw(path);
        QCOMPARE(raw.rows(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT serial), SUM(retest) FROM units")),
                 QStringList{QStringLiteral("%1|%1|0").arg(2 * kEach)});
        QCOMPARE(raw.rows(QStringLiteral("SELECT COUNT(*) FROM cells")), QStringList{QString::number(2 * kEach * 64)});
        QCOMPARE(raw.rows(QStringLiteral("SELECT COUNT(*) FROM schema_version")), QStringList{QStringLiteral("1")});
    }

    void readersReportAFileTheyCouldNotRead()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("broken.sqlite"));
        {
            RecordStore store;
            QString error;
            QVERIFY(store.open(path, false, error));
            for (int i = 0; i < 30; ++i)
                QVERIFY(store.store(test::makeUnit("S" + std::to_string(i), i % 2 == 0, kDec1 + i, 8, 8), error));
        }
        int pageSize = 0, unitsRoot = 0;
        {
            RawFile raw(path);
            raw.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            pageSize = raw.rows(QStringLiteral("PRAGMA page_size")).value(0).toInt();
            unitsRoot = raw.rows(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'units'")).value(0).toInt();
        }
        QVERIFY(pageSize > 0 && unitsRoot > 1);
        {
            // The catalogue and schema_version stay readable; the units table does not.
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(static_cast<qint64>(unitsRoot - 1) * pageSize));
            f.write(QByteArray(pageSize, '\xA5'));
        }
        for (const char* action : {"stats", "fail-map"}) {
            std::string out, err;
            QCOMPARE(recordLog({QStringLiteral("--file"), path, QString::fromLatin1(action)}, out, err), 1);
            QVERIFY2(out.empty(), out.c_str());
            QVERIFY2(err.find("broken.sqlite") != std::string::npos && err.find("malformed") != std::string::npos,
                     err.c_str());
        }
    }

    void loadUnitsAreCountedApart()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.sqlite"));
        const auto load = [](const std::string& serial, std::int64_t t) {
            UnitRecord u = test::makeUnit(serial, false, t);
            for (CellRecord& c : u.cells)
                c.verdict = Verdict::Load;
            return u;
        };
        {
            RecordStore store;
            QString error;
            QVERIFY(store.open(path, false, error));
            struct Step {
                UnitRecord unit;
                bool retest;
            };
            const Step steps[] = {
                {load("L", kDec1 + 1), false},
                {test::makeUnit("L", false, kDec1 + 2), false},  // an empty fixture before does not count
                {test::makeUnit("L", true, kDec1 + 3), true},
                {test::makeUnit("P", false, kDec1 + 4), false},
                {test::makeUnit("F", true, kDec1 + 5), false},
                {load("E", kDec1 + 6), false},
                {load("E", kDec1 + 7), false},
            };
            for (const Step& s : steps) {
                const auto stored = store.store(s.unit, error);
                QVERIFY2(stored.has_value(), qPrintable(error));
                QCOMPARE(stored->retest, s.retest);
            }
        }
        std::string out, err;
        QCOMPARE(recordLog({QStringLiteral("--file"), path, QStringLiteral("stats")}, out, err), 0);
        // First tests that measured something: L (pass), P (pass), F (fail).
        QCOMPARE(out, std::string("units: 7\npassed: 2\nfailed: 2\nload: 3\nretests: 1\n"
                                  "first-pass yield: 66.7 % (2 of 3; load 3)\n"));
    }

    void aSerialIsStoredAsScanned()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.sqlite"));
        const std::string gs1 = "01095011010209171719050810ABCD\x1D" "21XYZ";
        const std::string spaced = "  SN 12 34 ";
        const std::string longest(128, 'x');
        const std::string chinese = std::string(127, 'y') + "\xE4\xB8\xAD";  // 128 characters, 130 bytes
        RecordStore store;
        QString error;
        QVERIFY(store.open(path, false, error));
        for (const std::string& serial : {gs1, spaced, longest, chinese}) {
            QVERIFY2(store.store(test::makeUnit(serial, false, kDec1), error), qPrintable(error));
        }
        const std::string tooLong(129, 'z');
        QVERIFY(!store.store(test::makeUnit(tooLong, false, kDec1), error));
        QVERIFY2(error.contains(QStringLiteral("128")), qPrintable(error));

        RawFile raw(path);
        QCOMPARE(raw.rows(QStringLiteral("SELECT hex(serial) FROM units ORDER BY id")),
                 (QStringList{QString::fromLatin1(QByteArray::fromStdString(gs1).toHex().toUpper()),
                              QStringLiteral("2020534E20313220333420"),
                              QString::fromLatin1(QByteArray(128, 'x').toHex().toUpper()),
                              QString::fromLatin1(QByteArray::fromStdString(chinese).toHex().toUpper())}));
        // The JSON export gives them back exactly.
        std::string out, err;
        QCOMPARE(recordLog({QStringLiteral("--file"), path, QStringLiteral("export"), QStringLiteral("--json")}, out, err), 0);
        const QJsonArray rows = QJsonDocument::fromJson(QByteArray::fromStdString(out)).array();
        QCOMPARE(rows[0].toObject()[QStringLiteral("serial")].toString().toStdString(), gs1);
        QCOMPARE(rows[4].toObject()[QStringLiteral("serial")].toString().toStdString(), spaced);
    }

    void theSpoolKeepsUnitsInAFileUntilTheyAreStored()
    {
        QTemporaryDir dir;
        const QString path = UnitSpool::besideRecord(dir.filePath(QStringLiteral("r.sqlite")));
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("r.sqlite.spool"));
        // A line as a previous run left it: one 1 x 1 unit, channel 3 low.
        QString values;
        for (int ch = 0; ch < 32; ++ch)
            values += (ch ? QStringLiteral(",") : QString()) + QString::number(ch == 3 ? 90 : 1000);
        const QByteArray line = QStringLiteral(
            R"({"serial":"A\u001d1","timeMs":1796083200500,"host":"line-3","model":"QUILLOMETRICSMAX",)"
            R"("firmware":"0.1.0.5","distributor":"TESSO","rows":1,"cols":1,"cells":[{"row":0,"col":0,)"
            R"("verdict":"FAIL","correlation":null,"corrThreshold":null,"failing":[[3,90,500,1500,false]],)"
            R"("values":[%1]}]})").arg(values).toUtf8() + '\n';
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(line);
        }
        UnitSpool spool(path);
        QString error;
        QVERIFY2(spool.load(error), qPrintable(error));
        QCOMPARE(spool.size(), std::size_t{1});
        const UnitRecord& u = spool.units().front();
        QCOMPARE(u.serial, std::string("A\x1D" "1"));
        QCOMPARE(u.timeMs, std::int64_t{1796083200500});
        QCOMPARE(u.tester.distributor, std::string("TESSO"));
        QCOMPARE(u.verdict(), Verdict::Fail);
        QCOMPARE(u.cells.at(0).values[3], std::uint16_t{90});
        QVERIFY(!u.cells[0].correlation.has_value());
        QCOMPARE(u.cells[0].failing, (std::vector<FailingChannel>{{3, 90, 500, 1500, false}}));

        // A second unit goes behind it, in the file too; stored ones leave; empty: no file.
        QVERIFY(spool.push(test::makeUnit("B", true, kDec1), error));
        UnitSpool reread(path);
        QVERIFY(reread.load(error));
        QCOMPARE(reread.size(), std::size_t{2});
        QCOMPARE(reread.units()[1].serial, std::string("B"));
        QCOMPARE(reread.units()[1].cells, test::makeUnit("B", true, kDec1).cells);
        QVERIFY(spool.popFront(error));
        QVERIFY(spool.popFront(error));
        QVERIFY(!QFile::exists(path));

        // A line that is not a unit is reported; the unit before it loads, the file stays.
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(line + "{not json\n");
        }
        UnitSpool broken(path);
        QVERIFY(!broken.load(error));
        QVERIFY2(error.contains(QStringLiteral("r.sqlite.spool")) && error.contains(QStringLiteral("line 2")), qPrintable(error));
        QCOMPARE(broken.size(), std::size_t{1});
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), line + "{not json\n");
    }

    void theCommandLineChoiceIsRemembered()
    {
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("station.conf")), QSettings::IniFormat);
        struct Step {
            std::optional<QString> record;
            bool noRecord;
            bool on;
            QString file;
        };
        const QString own = dir.filePath(QStringLiteral("line3.sqlite"));
        const Step steps[] = {
            {std::nullopt, false, false, {}},          // nothing chosen yet: off
            {QString(), false, true, defaultRecordFile()},
            {std::nullopt, false, true, defaultRecordFile()},  // remembered
            {own, false, true, own},
            {std::nullopt, false, true, own},
            {std::nullopt, true, false, {}},
            {std::nullopt, false, false, {}},          // off is remembered too
        };
        for (const Step& s : steps) {
            const RecordChoice c = chooseRecording(s.record, s.noRecord, settings);
            QCOMPARE(c.on, s.on);
            QCOMPARE(c.file, s.file);
        }
        QVERIFY(defaultRecordFile().endsWith(QStringLiteral("/quillometricsmaxi-record.sqlite")));
    }
};

QTEST_GUILESS_MAIN(RecordStoreTest)
#include "RecordStoreTest.moc"
