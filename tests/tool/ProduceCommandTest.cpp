// qmtool produce judges a panel as the station's window does: the noise limit of the
// tester's model from the station's settings, and the limits stored on the tester by
// `qmtool limits apply`. The virtual tester (multi-board, factory settings) is served on
// a socket in this process; cell 1,2 is its expand entry 5. A noisy channel swings 80
// counts peak to peak, well inside its ±10 % limits; the tester's own noise stays under
// 30. Every unit also carries the tester that measured it (the factory identity: device
// type "QuillometricsMax", distributor "TESSOLUXA", firmware 0x1305) and its noise.
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sstream>

#include "ServedTester.h"
#include "record/RecordSettings.h"
#include "record/RecordStore.h"
#include "tool/ToolCommand.h"

using namespace qm;
using qm::tool::test::ServedTester;

Q_DECLARE_METATYPE(std::string)

namespace {

struct Run {
    int code = 0;
    std::string out, err;
};

Run qmtool(const std::vector<std::string>& argv)
{
    std::ostringstream out, err;
    const int code = tool::runTool(argv, out, err);
    return {code, out.str(), err.str()};
}

bool writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

}  // namespace

class ProduceCommandTest : public QObject {
    Q_OBJECT
private slots:
    void judgesAsTheStationDoes_data()
    {
        QTest::addColumn<QString>("fault");       // a tester control line, or none
        QTest::addColumn<QString>("noiseKey");    // the settings key of the noise limit, or none
        QTest::addColumn<QByteArray>("applied");  // a row of a limits table given to `limits apply`, or none
        QTest::addColumn<QString>("line");        // the result line (a pattern)
        QTest::addColumn<int>("failingChannel");  // of cell 1,2; -1: none
        QTest::addColumn<QString>("side");

        const QString noisy = QStringLiteral("fault noise 7 80 cell 5");
        const QString limit = QStringLiteral("noise-limit/QUILLOMETRICSMAX");
        QTest::newRow("quiet panel, noise limit set") << QString() << limit << QByteArray()
                                                      << QStringLiteral("^U1: PASS$") << -1 << QString();
        QTest::newRow("noisy panel, no noise limit") << noisy << QString() << QByteArray()
                                                     << QStringLiteral("^U1: PASS$") << -1 << QString();
        QTest::newRow("noisy panel, limit of the other model")
            << noisy << QStringLiteral("noise-limit/QUILLOMETRICS") << QByteArray() << QStringLiteral("^U1: PASS$") << -1
            << QString();
        QTest::newRow("noisy panel, noise limit set") << noisy << limit << QByteArray()
                                                      << QStringLiteral("^U1: FAIL cell 1,2 ch 7 \\(noise \\d+ > 40\\)$")
                                                      << 7 << QStringLiteral("noise");
        // Channel 3 of cell 1,2 gets limits 50..100 on the tester; it reads about 2000.
        QTest::newRow("limits stored by limits apply")
            << QString() << QString() << QByteArray("1,2,3,30,0,0,0,0,0,0,0,75,50,100,0\n")
            << QStringLiteral("^U1: FAIL cell 1,2 ch 3 \\(high\\)$") << 3 << QStringLiteral("high");
    }

    void judgesAsTheStationDoes()
    {
        QFETCH(QString, fault);
        QFETCH(QString, noiseKey);
        QFETCH(QByteArray, applied);
        QFETCH(QString, line);
        QFETCH(int, failingChannel);
        QFETCH(QString, side);

        QSettings settings(record::settingsOrganization(), record::settingsApplication());
        settings.remove(QStringLiteral("noise-limit"));
        if (!noiseKey.isEmpty())
            settings.setValue(noiseKey, 40);
        settings.sync();

        QTemporaryDir dir;
        ServedTester served(sim::Model::Multi, "qm-produce");
        QVERIFY2(served.started(), served.error().c_str());
        if (!fault.isEmpty())
            QVERIFY(served.tester->control(fault.toStdString()).rfind("ok", 0) == 0);
        if (!applied.isEmpty()) {
            const QString table = dir.filePath(QStringLiteral("limits.csv"));
            QVERIFY(writeFile(table, "row,col,channel,units,mean,sd,min,max,current_lower,current_upper,cpk_current,"
                                     "baseline,lower,upper,cpk_proposed\n" + applied));
            const Run apply = qmtool({"--device", served.uri(), "limits", "apply", "--from", table.toStdString()});
            QVERIFY2(apply.code == 0, apply.err.c_str());
            QVERIFY(served.waitClosed(1));  // one station at a time
        }
        const QString serials = dir.filePath(QStringLiteral("serials.txt"));
        QVERIFY(writeFile(serials, "U1\n"));
        const QString file = dir.filePath(QStringLiteral("record.sqlite"));
        const Run produce = qmtool({"--device", served.uri(), "produce", "--record", file.toStdString(), "--serials",
                                    serials.toStdString()});
        QVERIFY2(produce.code == 0, produce.err.c_str());
        const QString first = QString::fromStdString(produce.out).section(QLatin1Char('\n'), 0, 0);
        QVERIFY2(QRegularExpression(line).match(first).hasMatch(), qPrintable(first + QStringLiteral(" / ") + QString::fromStdString(produce.err)));

        record::RecordStore store;
        QString error;
        QVERIFY2(store.open(file, true, error), qPrintable(error));
        const auto units = store.oldestUnits(10, error);
        QCOMPARE(units.size(), std::size_t{1});
        const record::UnitRecord& unit = units[0].second;
        QCOMPARE(unit.tester.model, std::string("QUILLOMETRICSMAX"));
        QCOMPARE(unit.tester.distributor, std::string("TESSOLUXA"));
        QCOMPARE(unit.tester.firmware, std::string("1.3.0.5"));
        QCOMPARE(unit.cells.size(), std::size_t{6});
        const record::CellRecord& cell = unit.cells[5];
        QCOMPARE(cell.row, 1);
        QCOMPARE(cell.col, 2);
        QVERIFY(cell.noise.has_value());
        // The noisy channel's swing shows in the record whatever the verdict.
        if (!fault.isEmpty())
            QVERIFY2((*cell.noise)[7] >= 80 - 30, qPrintable(QString::number((*cell.noise)[7])));
        if (!applied.isEmpty()) {
            QCOMPARE(cell.lower[3], std::uint16_t{50});
            QCOMPARE(cell.upper[3], std::uint16_t{100});
        }
        if (failingChannel < 0) {
            QCOMPARE(unit.verdict(), Verdict::Pass);
            for (const record::CellRecord& c : unit.cells)
                QVERIFY(c.failing.empty());
        } else {
            QCOMPARE(unit.verdict(), Verdict::Fail);
            QCOMPARE(cell.verdict, Verdict::Fail);
            QCOMPARE(cell.failing.size(), std::size_t{1});
            const record::FailingChannel& f = cell.failing[0];
            QCOMPARE(f.channel, failingChannel);
            QCOMPARE(QString::fromLatin1(f.side()), side);
            if (side == QLatin1String("noise")) {
                QCOMPARE(f.value, (*cell.noise)[7]);
                QVERIFY(f.value > 40);
                QCOMPARE(f.upper, std::uint16_t{40});
                QCOMPARE(f.lower, std::uint16_t{0});
            }
        }
        settings.remove(QStringLiteral("noise-limit"));
    }

    // A serial the record cannot take and a tester that stops measuring: the unit is not
    // recorded, the run says so and fails, and the units after a refused serial are
    // recorded as usual.
    void unitsNotRecordedFailTheRun_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QByteArray>("serials");
        QTest::addColumn<QString>("says");
        QTest::addColumn<QString>("summary");
        QTest::newRow("serial of 129 characters") << QString() << QByteArray(129, 'x') + "\nU2\n"
                                                  << QStringLiteral("Serial of 129 characters refused (at most 128)")
                                                  << QStringLiteral("units: 1, not recorded: 1,");
        QTest::newRow("stalled tester") << QStringLiteral("stall on") << QByteArray("U1\nU2\n")
                                        << QStringLiteral("U1 not recorded: the tester stopped measuring")
                                        << QStringLiteral("units: 0, not recorded: 1,");
    }

    void unitsNotRecordedFailTheRun()
    {
        QFETCH(QString, control);
        QFETCH(QByteArray, serials);
        QFETCH(QString, says);
        QFETCH(QString, summary);
        QTemporaryDir dir;
        ServedTester served(sim::Model::Multi, "qm-produce");
        QVERIFY2(served.started(), served.error().c_str());
        if (!control.isEmpty())
            QVERIFY(served.tester->control(control.toStdString()).rfind("ok", 0) == 0);
        const QString list = dir.filePath(QStringLiteral("serials.txt"));
        QVERIFY(writeFile(list, serials));
        const QString file = dir.filePath(QStringLiteral("record.sqlite"));
        const Run produce = qmtool({"--device", served.uri(), "produce", "--record", file.toStdString(), "--serials",
                                    list.toStdString()});
        QCOMPARE(produce.code, tool::kExitFailure);
        QVERIFY2(QString::fromStdString(produce.err).contains(says), produce.err.c_str());
        QVERIFY2(QString::fromStdString(produce.out).contains(summary), produce.out.c_str());
        // Nothing is left over to be stored again later.
        QVERIFY(!QFile::exists(file + QStringLiteral(".spool")));
    }
};

int main(int argc, char** argv)
{
    // The station's settings and data go to folders of this run, not the user's.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    QCoreApplication app(argc, argv);
    ProduceCommandTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ProduceCommandTest.moc"
