// The production record in the station window on the virtual tester: the serial field
// records with Enter, the result line names a failing channel, a retest is marked and
// the yield pane counts; Enter and Space elsewhere keep clearing the excess marks.
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/CQuillometricsMaxiDlgDlg.h"
#include "app/Recording.h"
#include "devices/DeviceFactory.h"
#include "display/BarGrid.h"
#include "display/CColorBar.h"
#include "display/CStatusBarEx.h"
#include "engine/Station.h"
#include "link/CUSBChannel.h"
#include "record/RecordBar.h"
#include "record/RecordStore.h"
#include "sim/SimBackend.h"
#include "sim/VirtualTester.h"

using namespace qm;
using namespace qm::app;

namespace {

constexpr int kTimeout = 10000;

struct Rig {
    Rig(const QString& recordFile)
    {
        std::string error;
        backend = makeDeviceBackend("sim:multi", &error);
        tester = sim::virtualTesterOf(*backend);
        window = std::make_unique<CQuillometricsMaxiDlgDlg>(channel, grid, *backend);
        window->setMessagesOnStderr(true);
        if (!recordFile.isEmpty()) {
            recording = std::make_unique<Recording>(*window, channel, grid);
            QString why;
            opened = recording->open(recordFile, QStringLiteral("test-station"), why);
        }
        station = std::make_unique<Station>(channel, grid, *window, SystemClock::instance());
        window->attach(*station);
        if (recording)
            recording->attach(*station);
        window->start();
    }
    ~Rig()
    {
        // A plain wait: after a failed check QTRY gives up at once, and the engine must
        // still stop before the objects it uses go away.
        window->close();
        for (int waited = 0; !window->shutDown() && waited < kTimeout; waited += 10)
            QTest::qWait(10);
        window->stopTasks();
        station.reset();
        recording.reset();
        window.reset();
    }
    bool acquiring() const { return station->state() == ConnectionState::Acquiring; }
    QLineEdit& field() { return recording->bar().serialField(); }
    QString result() { return recording->bar().resultText(); }
    void scan(const char* serial)
    {
        QTest::keyClicks(&field(), QString::fromLatin1(serial));
        QTest::keyClick(&field(), Qt::Key_Return);
    }

    std::unique_ptr<IDeviceBackend> backend;
    sim::VirtualTester* tester = nullptr;
    CUSBChannel channel;
    BarGrid grid;
    std::unique_ptr<CQuillometricsMaxiDlgDlg> window;
    std::unique_ptr<Recording> recording;
    std::unique_ptr<Station> station;
    bool opened = false;
};

}  // namespace

class RecordingTest : public QObject {
    Q_OBJECT
private slots:
    void scannedSerialsAreRecordedWithTheirVerdict()
    {
        QTemporaryDir dir;
        Rig rig(dir.filePath(QStringLiteral("r.sqlite")));
        QVERIFY(rig.opened);
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);
        QCOMPARE(rig.grid.rows(), 2);
        QCOMPARE(rig.grid.cols(), 3);

        rig.scan("12345");
        QCOMPARE(rig.field().text(), QString());  // cleared for the next panel
        QTRY_COMPARE_WITH_TIMEOUT(rig.result(), QStringLiteral("12345: PASS"), kTimeout);
        {
            // The tester as the record names it: read from the tester once per connection.
            record::RecordStore store;
            QString error;
            QVERIFY2(store.open(dir.filePath(QStringLiteral("r.sqlite")), true, error), qPrintable(error));
            QStringList tester;
            QVERIFY(store.exportRows({}, [&tester](const record::ExportRow& r) {
                tester << r.model << r.distributor << r.firmware << QString::number(r.rows * r.cols);
                return false;
            }, error));
            QCOMPARE(tester.size(), 4);
            QCOMPARE(tester[0], QStringLiteral("QUILLOMETRICSMAX"));
            QVERIFY(!tester[1].isEmpty() && !tester[2].isEmpty());
            QCOMPARE(tester[3], QStringLiteral("6"));
        }

        // Channel 7 of the cell at row 1, column 2 opens: far low.
        QVERIFY(rig.tester->control("fault open 7 cell 5").rfind("ok", 0) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(rig.grid.cell(BarGrid::storageIndex(1, 2)).value[7] < 500, kTimeout);
        rig.scan("12346");
        QTRY_COMPARE_WITH_TIMEOUT(rig.result(), QStringLiteral("12346: FAIL cell 1,2 ch 7 (low)"), kTimeout);
        rig.scan("12345");
        QTRY_COMPARE_WITH_TIMEOUT(rig.result(), QStringLiteral("12345: FAIL cell 1,2 ch 7 (low) (retest)"), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(rig.window->statusBarEx().paneText(3).contains(QStringLiteral(
                                     " | units 3 | passed 1 | failed 2 | load 0 | retests 1 | first-pass yield 50.0 %")),
                                 kTimeout);
        QVERIFY(rig.window->statusBarEx().paneText(3).startsWith(QStringLiteral("Station test-station | Lot ")));
    }

    void enterAndSpaceElsewhereKeepClearingTheExcessMarks()
    {
        QTemporaryDir dir;
        Rig rig(dir.filePath(QStringLiteral("r.sqlite")));
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);
        const int cell = BarGrid::storageIndex(0, 0);
        auto latch = [&rig, cell] { rig.grid.updateCell(cell, [](BarCell& c) { c.excess[0] = 1; }); };
        auto latched = [&rig, cell] { return rig.grid.cell(cell).excess[0] != 0; };

        // Space in the field clears the marks and types nothing.
        QTest::keyClicks(&rig.field(), QStringLiteral("12"));
        latch();
        QTest::keyClick(&rig.field(), Qt::Key_Space);
        QVERIFY(!latched());
        QCOMPARE(rig.field().text(), QStringLiteral("12"));

        // Enter elsewhere clears the marks and records nothing.
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
            latch();
            QTest::keyClick(&rig.window->display(), key);
            QVERIFY(!latched());
        }
        QCOMPARE(rig.field().text(), QStringLiteral("12"));
        QCOMPARE(rig.result(), QString());

        // Enter in the field records (and leaves the marks alone).
        latch();
        QTest::keyClick(&rig.field(), Qt::Key_Return);
        QVERIFY(latched());
        QTRY_COMPARE_WITH_TIMEOUT(rig.result(), QStringLiteral("12: PASS"), kTimeout);
    }

    void withoutRecordingTheWindowIsAsBefore()
    {
        Rig rig({});
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);
        QVERIFY(rig.window->findChild<record::RecordBar*>() == nullptr);
        QCOMPARE(rig.window->statusBarEx().paneCount(), 3);
    }
};

QTEST_MAIN(RecordingTest)
#include "RecordingTest.moc"
