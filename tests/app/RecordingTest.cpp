// The production record in the station window on the virtual tester, while the
// acquisition loop runs: the serial field records with Enter, the result line names a
// failing channel, a retest is marked and the yield pane counts; a unit is taken only
// from a panel seated after the previous one left (scan before or after seating); an
// empty Enter does nothing, a second scan replaces the waiting one visibly, Escape drops
// it; closing with a waiting unit says so; a store that fails shows "N not stored"
// without a box and the next scan still lands; Enter and Space elsewhere keep clearing
// the excess marks.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <QElapsedTimer>
#include <QFontMetrics>

#include <atomic>
#include <functional>
#include <memory>

#include "app/CQuillometricsMaxiDlgDlg.h"
#include "app/Recording.h"
#include "app/StationMenus.h"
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
    explicit Rig(const QString& recordFile, std::function<QString()> storeFault = {})
    {
        std::string error;
        backend = makeDeviceBackend("sim:multi", &error);
        tester = sim::virtualTesterOf(*backend);
        window = std::make_unique<CQuillometricsMaxiDlgDlg>(channel, grid, *backend);
        window->setMessagesOnStderr(true);
        if (!recordFile.isEmpty()) {
            recording = std::make_unique<Recording>(*window, channel, grid);
            if (storeFault)
                recording->recorder().setStoreFault(std::move(storeFault));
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
    record::Recorder& recorder() { return recording->recorder(); }
    // The operator takes the panel out and seats the next one (here: the same panel
    // again); returns once the station has seen the empty fixture and the panel back.
    bool swapPanel()
    {
        if (tester->control("panel out").rfind("ok", 0) != 0)
            return false;
        QElapsedTimer t;
        t.start();
        while (!recorder().changeSeen() && t.elapsed() < kTimeout)
            QTest::qWait(10);
        return recorder().changeSeen() && tester->control("panel in").rfind("ok", 0) == 0;
    }
    // Units in the record file, "serial:verdict" in order.
    QStringList stored(const QString& path)
    {
        record::RecordStore store;
        QString error;
        QStringList units;
        if (!store.open(path, true, error))
            return {error};
        std::int64_t last = 0;
        store.exportRows({}, [&](const record::ExportRow& r) {
            if (r.unit != last)
                units << r.serial + QLatin1Char(':') + r.unitVerdict;
            last = r.unit;
            return true;
        }, error);
        return units;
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
        QVERIFY(rig.swapPanel());
        rig.scan("12346");
        QTRY_COMPARE_WITH_TIMEOUT(rig.result(), QStringLiteral("12346: FAIL cell 1,2 ch 7 (low)"), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.recorder().pending(), kTimeout);
        rig.scan("12345");
        QVERIFY(rig.swapPanel());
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

        // Space in the field is part of the serial.
        QTest::keyClicks(&rig.field(), QStringLiteral("1"));
        latch();
        QTest::keyClick(&rig.field(), Qt::Key_Space);
        QTest::keyClicks(&rig.field(), QStringLiteral("2"));
        QVERIFY(latched());
        QCOMPARE(rig.field().text(), QStringLiteral("1 2"));

        // Enter elsewhere clears the marks and records nothing.
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
            latch();
            QTest::keyClick(&rig.window->display(), key);
            QVERIFY(!latched());
        }
        QCOMPARE(rig.field().text(), QStringLiteral("1 2"));
        QCOMPARE(rig.result(), QString());

        // Enter in the field records (and leaves the marks alone).
        latch();
        QTest::keyClick(&rig.field(), Qt::Key_Return);
        QVERIFY(latched());
        QTRY_COMPARE_WITH_TIMEOUT(rig.result(), QStringLiteral("1 2: PASS"), kTimeout);
    }

    void scanBeforeOrAfterSeatingStoresTheRightPanel()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.sqlite"));
        Rig rig(path);
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);
        rig.scan("A");
        QTRY_COMPARE_WITH_TIMEOUT(rig.result(), QStringLiteral("A: PASS"), kTimeout);

        // B scanned before the swap: the panel A still in the fixture is not stored under B.
        rig.scan("B");
        QTest::qWait(600);  // many settled cycles of panel A
        QVERIFY(rig.recorder().pending());
        QVERIFY2(rig.result().startsWith(QStringLiteral("B: waiting for the panel change")), qPrintable(rig.result()));
        QCOMPARE(rig.stored(path), QStringList{QStringLiteral("A:PASS")});
        // Taken out: the empty fixture is not stored either; seated: B is.
        QVERIFY(rig.tester->control("panel out").rfind("ok", 0) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(rig.recorder().changeSeen(), kTimeout);
        QTest::qWait(300);
        QVERIFY(rig.recorder().pending());
        QVERIFY(rig.tester->control("panel in").rfind("ok", 0) == 0);
        QTRY_COMPARE_WITH_TIMEOUT(rig.result(), QStringLiteral("B: PASS"), kTimeout);

        // C seated first, then scanned.
        QVERIFY(rig.swapPanel());
        QTRY_VERIFY_WITH_TIMEOUT(rig.grid.cell(BarGrid::storageIndex(1, 2)).value[0] > 1000, kTimeout);
        rig.scan("C");
        QTRY_COMPARE_WITH_TIMEOUT(rig.result(), QStringLiteral("C: PASS"), kTimeout);
        QCOMPARE(rig.stored(path), (QStringList{QStringLiteral("A:PASS"), QStringLiteral("B:PASS"), QStringLiteral("C:PASS")}));
    }

    void keysOfTheSerialField()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.sqlite"));
        Rig rig(path);
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);
        QVERIFY(rig.tester->control("panel out").rfind("ok", 0) == 0);  // nothing settles meanwhile

        // An Enter alone (or the LF of a CR LF) does nothing.
        QTest::keyClick(&rig.field(), Qt::Key_Return);
        QKeyEvent lineFeed(QEvent::KeyPress, Qt::Key_J, Qt::ControlModifier, QStringLiteral("\n"));
        QApplication::sendEvent(&rig.field(), &lineFeed);
        QVERIFY(!rig.recorder().pending());
        QCOMPARE(rig.result(), QString());

        // Tab ends a scan; spaces stay; a second scan replaces the first one visibly.
        QTest::keyClicks(&rig.field(), QStringLiteral(" D 1"));
        QTest::keyClick(&rig.field(), Qt::Key_Tab);
        QCOMPARE(rig.recorder().pendingSerial(), std::string(" D 1"));
        QVERIFY(rig.field().hasFocus());
        rig.scan("E");
        QCOMPARE(rig.recorder().pendingSerial(), std::string("E"));
        QVERIFY2(rig.result().startsWith(QStringLiteral("E: waiting")) && rig.result().endsWith(QStringLiteral("(replaces  D 1)")),
                 qPrintable(rig.result()));
        // Escape drops it.
        QTest::keyClick(&rig.field(), Qt::Key_Escape);
        QVERIFY(!rig.recorder().pending());
        QCOMPARE(rig.result(), QStringLiteral("E: cancelled, not recorded"));

        // A GS1 code keeps its GS (shown escaped); too long a serial is refused whole.
        QTest::keyClicks(&rig.field(), QStringLiteral("0104"));
        QKeyEvent gs(QEvent::KeyPress, Qt::Key_BracketRight, Qt::ControlModifier, QStringLiteral("\x1D"));
        QApplication::sendEvent(&rig.field(), &gs);
        QTest::keyClicks(&rig.field(), QStringLiteral("21X"));
        QTest::keyClick(&rig.field(), Qt::Key_Return);
        QCOMPARE(rig.recorder().pendingSerial(), std::string("0104\x1D" "21X"));
        QVERIFY2(rig.result().startsWith(QStringLiteral("0104\\x1D21X: waiting")), qPrintable(rig.result()));
        QTest::keyClick(&rig.field(), Qt::Key_Escape);
        rig.field().setText(QString(129, QLatin1Char('9')));
        QTest::keyClick(&rig.field(), Qt::Key_Return);
        QVERIFY(!rig.recorder().pending());
        QVERIFY2(rig.result().contains(QStringLiteral("129")), qPrintable(rig.result()));
        QCOMPARE(rig.field().text(), QString());

        // New lot: its name is typed in the bar, no box; Escape cancels, Enter starts it.
        auto* newLot = rig.recording->bar().findChild<QPushButton*>(QStringLiteral("newLot"));
        QVERIFY(newLot != nullptr);
        newLot->click();
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(rig.recording->bar().lotField().hasFocus());
        QTest::keyClick(&rig.recording->bar().lotField(), Qt::Key_Escape);
        QVERIFY(rig.field().hasFocus());
        newLot->click();
        QTest::keyClicks(&rig.recording->bar().lotField(), QStringLiteral("night"));
        QTest::keyClick(&rig.recording->bar().lotField(), Qt::Key_Return);
        QVERIFY(rig.field().hasFocus() && rig.recording->bar().lotField().isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(rig.recording->bar().yieldText().startsWith(QStringLiteral("Station test-station | Lot night |")), kTimeout);

        // Closing while a unit waits says so and stays open; closing again closes.
        rig.scan("W");
        rig.window->close();
        QTest::qWait(100);
        QVERIFY(!rig.window->shutDown());
        QVERIFY2(rig.result().startsWith(QStringLiteral("W waits for its panel")), qPrintable(rig.result()));
        rig.window->close();
        QTRY_VERIFY_WITH_TIMEOUT(rig.window->shutDown(), kTimeout);
        QCOMPARE(rig.stored(path), QStringList{});
    }

    void aFailingStoreShowsNotStoredAndTheNextScanStillLands()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.sqlite"));
        auto failing = std::make_shared<std::atomic<bool>>(true);
        Rig rig(path, [failing] { return failing->load() ? QStringLiteral("disk I/O error") : QString(); });
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);
        rig.scan("X");
        QTRY_COMPARE_WITH_TIMEOUT(rig.recording->bar().unstoredText(), QStringLiteral("1 not stored"), kTimeout);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(rig.field().hasFocus());
        // The next scan goes into the field, not into a box.
        rig.scan("Y");
        QCOMPARE(rig.recorder().pendingSerial(), std::string("Y"));
        QVERIFY(rig.swapPanel());
        QTRY_COMPARE_WITH_TIMEOUT(rig.recording->bar().unstoredText(), QStringLiteral("2 not stored"), kTimeout);
        failing->store(false);
        QTRY_COMPARE_WITH_TIMEOUT(rig.recording->bar().unstoredText(), QString(), kTimeout);
        QCOMPARE(rig.stored(path), (QStringList{QStringLiteral("X:PASS"), QStringLiteral("Y:PASS")}));
    }

    // The status bar's yield pane in a 1280 px window and in the narrowest one the window
    // allows, in both languages, while the loop runs and a lot with a long name counts:
    // the text shown fits its pane, the three panes of the window keep their widths, the
    // yield is always there and at 1280 px every count too; the tool tip has it all.
    void yieldPaneFitsAtTheWidthsThatMatter()
    {
        QTemporaryDir dir;
        Rig rig(dir.filePath(QStringLiteral("r.sqlite")));
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);
        rig.recorder().startLot(QStringLiteral("2026-12-13 night shift line 4"));
        rig.scan("SN-000123");
        QTRY_COMPARE_WITH_TIMEOUT(rig.result(), QStringLiteral("SN-000123: PASS"), kTimeout);
        CStatusBarEx& bar = rig.window->statusBarEx();
        QTRY_VERIFY_WITH_TIMEOUT(bar.paneText(3).contains(QStringLiteral("units 1 |")), kTimeout);
        // The next serial, a long GS1-style one, waits for the panel change: the longest
        // line of the bar, wider than a 1024 px screen.
        rig.scan("(01)04012345678901(21)SN-000124-ABCDEFGHIJ(10)LOT-2026-12-13-A");
        QTRY_VERIFY_WITH_TIMEOUT(rig.result().contains(QStringLiteral("F8")), kTimeout);
        auto* result = rig.recording->bar().findChild<QLabel*>(QStringLiteral("recordResult"));
        QVERIFY(result != nullptr);
        rig.window->showNormal();

        struct Language {
            int command;
            QString yield;
            QStringList counts;  // as the pane must show them at 1280 px
            QString full;        // part of the tool tip
        };
        const Language languages[] = {
            {command::LanguageEnglish, QStringLiteral("FPY 100.0 %"),
             {QStringLiteral("passed 1"), QStringLiteral("failed 0"), QStringLiteral("load 0"),
              QStringLiteral("retests 0"), QStringLiteral("units 1")},
             QStringLiteral("Station test-station | Lot 2026-12-13 night shift line 4 | units 1 | passed 1 | "
                            "failed 0 | load 0 | retests 0 | first-pass yield 100.0 %")},
            {command::LanguageChinese, QStringLiteral("直通率 100.0 %"),
             {QStringLiteral("合格 1"), QStringLiteral("不合格 0"), QStringLiteral("LOAD 0"), QStringLiteral("复测 0"),
              QStringLiteral("数量 1")},
             QStringLiteral("工位 test-station | 批次 2026-12-13 night shift line 4 | 数量 1 | 合格 1 | 不合格 0 | "
                            "LOAD 0 | 复测 0 | 直通率 100.0 %")},
        };
        for (const Language& language : languages) {
            rig.window->menus().action(language.command)->trigger();
            QTRY_COMPARE_WITH_TIMEOUT(bar.paneToolTip(3), language.full, kTimeout);
            for (const int asked : {1280, 1}) {
                // 1: the window keeps the smallest width it allows.
                rig.window->resize(asked, 720);
                QTRY_COMPARE_WITH_TIMEOUT(bar.width(), rig.window->width(), kTimeout);
                QTest::qWait(20);  // a few cycles of the loop with the new size
                const int width = rig.window->width();
                const QString at = QStringLiteral("%1 at %2 px: ").arg(language.yield).arg(width);
                if (asked == 1)
                    QVERIFY2(width >= 90 + 350 + 200 && width <= 1024, qPrintable(at));  // fits a 1024 px screen
                else
                    QCOMPARE(width, 1280);
                const QRect r = bar.itemRect(3);
                const QString shown = bar.shownText(3);
                QCOMPARE(bar.itemRect(0).width(), 90);
                QCOMPARE(bar.itemRect(1).width(), 350);
                QVERIFY2(bar.itemRect(2).width() >= 200, qPrintable(at));
                // The product name, right-aligned in pane 2, stays inside it.
                QVERIFY2(QFontMetrics(bar.font()).horizontalAdvance(bar.paneText(2)) + 3 <= bar.itemRect(2).width(),
                         qPrintable(at + bar.paneText(2)));
                QVERIFY2(r.left() > bar.itemRect(2).right() && r.right() < bar.width(), qPrintable(at));
                // The pane's text starts 6 px in, after the line that parts it from pane 2.
                QVERIFY2(6 + QFontMetrics(bar.font()).horizontalAdvance(shown) <= r.width(), qPrintable(at + shown));
                QVERIFY2(shown.startsWith(language.yield), qPrintable(at + shown));
                // The line under the serial field stays inside the window, whole.
                QVERIFY2(result->mapTo(rig.window.get(), result->rect().bottomRight()).x() < width,
                         qPrintable(at + QString::number(result->width())));
                QVERIFY2(result->heightForWidth(result->width()) <= result->height(), qPrintable(at + result->text()));
                if (asked == 1280)
                    for (const QString& count : language.counts)
                        QVERIFY2(shown.contains(count), qPrintable(at + shown));
            }
            rig.window->resize(1280, 720);
        }
        rig.recording->bar().cancelWaiting();  // the window then closes at once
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
