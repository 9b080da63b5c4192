// A noisy channel on the virtual tester (multi-board, cell 1,2 = expand entry 5, channel
// 7 swinging 80 counts, well inside its ±10 % limits; the tester's own noise stays under
// 30 peak to peak): the station records the panel as PASS while no noise limit is set,
// and as FAIL by noise once the model's limit is 40;
// the tester's outputs follow the per-cycle verdicts either way.
#include <QLineEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <memory>

#include "app/CQuillometricsMaxiDlgDlg.h"
#include "app/Recording.h"
#include "devices/DeviceFactory.h"
#include "display/BarGrid.h"
#include "engine/Station.h"
#include "link/CUSBChannel.h"
#include "record/RecordBar.h"
#include "record/RecordSettings.h"
#include "record/RecordStore.h"
#include "sim/SimBackend.h"
#include "sim/VirtualTester.h"

using namespace qm;
using namespace qm::app;

namespace {

constexpr int kTimeout = 10000;

struct StationRig {
    explicit StationRig(const QString& recordFile)
    {
        std::string error;
        backend = makeDeviceBackend("sim:multi", &error);
        tester = sim::virtualTesterOf(*backend);
        window = std::make_unique<CQuillometricsMaxiDlgDlg>(channel, grid, *backend);
        window->setMessagesOnStderr(true);
        recording = std::make_unique<Recording>(*window, channel, grid);
        QString why;
        opened = recording->open(recordFile, QStringLiteral("test-station"), why);
        station = std::make_unique<qm::Station>(channel, grid, *window, SystemClock::instance());
        window->attach(*station);
        recording->attach(*station);
        window->start();
    }
    ~StationRig()
    {
        window->close();
        for (int waited = 0; !window->shutDown() && waited < kTimeout; waited += 10)
            QTest::qWait(10);
        window->stopTasks();
        station.reset();
        recording.reset();
        window.reset();
    }
    // The operator takes the panel out and seats it again; returns once the station has
    // seen the empty fixture, so the next scan measures a newly seated panel.
    bool swapPanel()
    {
        if (tester->control("panel out").rfind("ok", 0) != 0)
            return false;
        const bool seen = QTest::qWaitFor([&] { return recording->recorder().changeSeen(); }, kTimeout);
        return seen && tester->control("panel in").rfind("ok", 0) == 0;
    }
    // Scans a serial and waits for its result line.
    QString record(const char* serial)
    {
        QLineEdit& field = recording->bar().serialField();
        QTest::keyClicks(&field, QString::fromLatin1(serial));
        QTest::keyClick(&field, Qt::Key_Return);
        // The result replaces the line that says the unit waits.
        const QString prefix = QString::fromLatin1(serial) + QStringLiteral(": ");
        const auto stored = [&] {
            const QString line = recording->bar().resultText();
            return line.startsWith(prefix + QStringLiteral("PASS")) || line.startsWith(prefix + QStringLiteral("FAIL"));
        };
        QTest::qWaitFor(stored, kTimeout);
        return recording->bar().resultText();
    }

    std::unique_ptr<IDeviceBackend> backend;
    sim::VirtualTester* tester = nullptr;
    CUSBChannel channel;
    BarGrid grid;
    std::unique_ptr<CQuillometricsMaxiDlgDlg> window;
    std::unique_ptr<Recording> recording;
    std::unique_ptr<qm::Station> station;
    bool opened = false;
};

}  // namespace

class NoiseJudgementStationTest : public QObject {
    Q_OBJECT
private slots:
    void aNoisyChannelFailsTheUnitOnlyWithALimit()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("record.sqlite"));
        QSettings settings(record::settingsOrganization(), record::settingsApplication());
        settings.remove(QStringLiteral("noise-limit"));
        settings.sync();

        StationRig s(file);
        QVERIFY(s.opened);
        QTRY_VERIFY_WITH_TIMEOUT(s.station->state() == ConnectionState::Acquiring, kTimeout);
        QVERIFY(s.tester->control("fault noise 7 80 cell 5").rfind("ok", 0) == 0);

        QCOMPARE(s.record("N1"), QStringLiteral("N1: PASS"));
        const std::string passOutputs = s.tester->control("outputs");

        settings.setValue(QStringLiteral("noise-limit/QUILLOMETRICSMAX"), 40);
        settings.sync();
        QVERIFY(s.swapPanel());
        const QString line = s.record("12345");
        const QRegularExpression expected(QStringLiteral("^12345: FAIL cell 1,2 ch 7 \\(noise (\\d+) > 40\\)$"));
        const QRegularExpressionMatch m = expected.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        QVERIFY(m.captured(1).toInt() >= 80 - 30);
        // The tester's buzzer and LEDs show what they showed for the same panel without a limit.
        QCOMPARE(QString::fromStdString(s.tester->control("outputs")), QString::fromStdString(passOutputs));

        // The record keeps the failure with side noise, apart from the limit failures.
        s.window->close();
        record::RecordStore store;
        QString error;
        QVERIFY(store.open(file, true, error));
        const auto counted = store.failMap({}, error);
        QVERIFY(counted);
        const record::FailMap& map = *counted;
        QCOMPARE(map.units, 2);
        QCOMPARE(map.noise.at({1, 2})[7], 1);
        QVERIFY(map.cells.empty());
        settings.remove(QStringLiteral("noise-limit"));
    }
};

int main(int argc, char** argv)
{
    // The station's settings go to a folder of this run, not the user's.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    NoiseJudgementStationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "NoiseJudgementStationTest.moc"
