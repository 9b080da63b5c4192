// The main window wired to the engine and the in-process virtual tester, as main.cpp
// wires them: connection, live values, the language switch, device events, context
// menu, keys, profiles and closing.
#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include "app/CQuillometricsMaxiDlgDlg.h"
#include "app/StationMenus.h"
#include "config/Layout.h"
#include "display/BarGrid.h"
#include "display/CColorBar.h"
#include "display/CStatusBarEx.h"
#include "engine/Station.h"
#include "link/CUSBChannel.h"
#include "sim/SimBackend.h"

using namespace qm;
using namespace qm::app;

namespace {

constexpr int kTimeout = 10000;  // ms; the greeting alone takes 400 ms

// The station's objects in main.cpp's order.
struct Rig {
    explicit Rig(const std::string& uri)
    {
        std::string error;
        backend = makeDeviceBackend(uri, &error);
        tester = sim::virtualTesterOf(*backend);
        window = std::make_unique<CQuillometricsMaxiDlgDlg>(channel, grid, *backend);
        window->setMessagesOnStderr(true);
        station = std::make_unique<Station>(channel, grid, *window, SystemClock::instance());
        window->attach(*station);
        backend->startWatching([w = window.get()](const DeviceEvent& e) { w->deviceEvent(e); });
        window->start();
    }
    ~Rig()
    {
        if (!window->shutDown()) {
            window->close();
            QTRY_VERIFY_WITH_TIMEOUT(window->shutDown(), kTimeout);
        }
        backend->stopWatching();
        window->stopTasks();
        station.reset();
        window.reset();
    }
    bool acquiring() const { return station->state() == ConnectionState::Acquiring; }
    QString firstMenuText() const { return window->menuBar()->actions().front()->text(); }
    Block64 testerPage(std::uint8_t page)
    {
        Block64 out{};
        [[maybe_unused]] const bool ok = channel.ReadPageLocked(page, out);
        return out;
    }

    std::unique_ptr<IDeviceBackend> backend;
    sim::VirtualTester* tester = nullptr;
    CUSBChannel channel;
    BarGrid grid;
    std::unique_ptr<CQuillometricsMaxiDlgDlg> window;
    std::unique_ptr<Station> station;
};

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void connectsAndShowsLiveValues()
    {
        Rig rig("sim:single");
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);
        QCOMPARE(rig.window->windowTitle(), QStringLiteral("USB Connected"));
        QCOMPARE(rig.grid.rows(), 1);
        QCOMPARE(rig.grid.cols(), 1);
        QTRY_COMPARE(rig.window->statusBarEx().paneText(0), QStringLiteral("Connected"));
        QVERIFY(rig.window->menus().topMenusEnabled());

        // Live values: the cell's values keep changing (the panel is noisy).
        const auto first = rig.grid.cell(0).value;
        QTRY_VERIFY_WITH_TIMEOUT(rig.grid.cell(0).value != first, kTimeout);
        QVERIFY(first[0] > 0);
    }

    void languageSwitchRebuildsTheMenusAndStoresTheFlag()
    {
        Rig rig("sim:single");
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);
        QCOMPARE(rig.firstMenuText(), QStringLiteral("&File"));

        rig.window->menus().action(command::LanguageChinese)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(rig.firstMenuText(), QStringLiteral("文件(&F)"), kTimeout);
        QTRY_COMPARE(rig.window->windowTitle(), QStringLiteral("设备已连接"));
        QTRY_COMPARE(rig.window->statusBarEx().paneText(0), QStringLiteral("已连接"));
        QCOMPARE(rig.testerPage(layout::kPageGlobal)[layout::global::kFlags] & layout::global::kEnglishUi, 0);
        QMenu* help = rig.window->menuBar()->actions().at(3)->menu();
        QMenu* language = help->actions().front()->menu();
        emit language->aboutToShow();
        QVERIFY(rig.window->menus().action(command::LanguageChinese)->isChecked());
        QVERIFY(!rig.window->menus().action(command::LanguageEnglish)->isChecked());
        QVERIFY(rig.acquiring());  // the acquisition keeps running

        // Edit > Camera asks for a camera window in the menus' language, each time.
        QSignalSpy camera(rig.window.get(), &CQuillometricsMaxiDlgDlg::cameraRequested);
        QVERIFY(rig.window->menus().action(command::Camera)->isEnabled());
        rig.window->menus().action(command::Camera)->trigger();
        rig.window->menus().action(command::Camera)->trigger();
        QCOMPARE(camera.count(), 2);
        QCOMPARE(camera.front().front().value<Language>(), Language::Chinese);

        rig.window->menus().action(command::LanguageEnglish)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(rig.firstMenuText(), QStringLiteral("&File"), kTimeout);
        QTRY_COMPARE(rig.window->windowTitle(), QStringLiteral("USB Connected"));
        QVERIFY(rig.testerPage(layout::kPageGlobal)[layout::global::kFlags] & layout::global::kEnglishUi);
    }

    void onlyTheTestersRemovalStopsAndItsArrivalReconnects()
    {
        Rig rig("sim:single");
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);

        // A mouse leaves and a keyboard arrives: the station keeps measuring with its one loop.
        rig.window->deviceEvent({DeviceEvent::Kind::Removal, false, "/dev/hidraw9"});
        rig.window->deviceEvent({DeviceEvent::Kind::Arrival, false, "/dev/hidraw9"});
        for (int i = 0; i < 50; ++i) {
            QTest::qWait(10);
            QVERIFY2(rig.acquiring(), toString(rig.station->state()));
        }

        QCOMPARE(QString::fromStdString(rig.tester->control("unplug")), QStringLiteral("ok unplugged"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.window->windowTitle(), QStringLiteral("Disconnected"), kTimeout);
        QCOMPARE(rig.grid.rows(), 0);
        QCOMPARE(rig.grid.cols(), 0);
        QTRY_VERIFY(!rig.window->menus().topMenusEnabled());
        QTRY_COMPARE(rig.window->statusBarEx().paneText(0), QStringLiteral("Disconnected"));

        rig.tester->control("plug");
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);
        QTRY_COMPARE(rig.window->windowTitle(), QStringLiteral("USB Connected"));
        QCOMPARE(rig.grid.rows(), 1);
        QTRY_VERIFY(rig.window->menus().topMenusEnabled());
    }

    void contextMenuNamesTheCellUnderTheCursor()
    {
        Rig rig("sim:multi");
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);
        QTRY_VERIFY(rig.grid.cols() >= 2);
        CColorBar& display = rig.window->display();
        const int cols = rig.grid.cols();
        // Middle of the last cell of the first row, in the display's coordinates.
        const QPoint point(display.width() * (2 * cols - 1) / (2 * cols), display.height() / (2 * rig.grid.rows()));
        QTest::mouseClick(&display, Qt::RightButton, {}, point);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = rig.window->findChild<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) != nullptr);
        QCOMPARE(menu->actions().front()->text(), QStringLiteral("Row 0 Col %1 Setting").arg(cols - 1));
        QVERIFY(!menu->actions().front()->isEnabled());
        menu->close();
    }

    void enterAndSpaceClearTheExcessMarksAndEscapeDoesNotClose()
    {
        Rig rig("sim:single");
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);
        for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
            rig.grid.updateCell(0, [](BarCell& c) { c.excess.fill(1); });
            QTest::keyClick(rig.window.get(), key);
            QCOMPARE(rig.grid.cell(0).excess[5], 0);
        }
        QTest::keyClick(rig.window.get(), Qt::Key_Escape);
        QTest::qWait(50);
        QVERIFY(rig.window->isVisible());
        QVERIFY(!rig.window->shutDown());
    }

    void profileSaveAndLoadRunOffTheUiThread()
    {
        Rig rig("sim:multi");
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("p.ini"));
        QSignalSpy messages(rig.window.get(), &CQuillometricsMaxiDlgDlg::messageShown);

        // File > Save: the operator types the name without ".ini".
        QTimer::singleShot(0, this, [&dir] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            dialog->selectFile(dir.filePath(QStringLiteral("p")));
            QMetaObject::invokeMethod(dialog, "accept");
        });
        rig.window->menus().action(command::FileSave)->trigger();
        QVERIFY(rig.window->statusBarEx().progress()->isVisible());  // shown at once
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 30000);
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("文件保存成功！"));
        QVERIFY(!rig.window->statusBarEx().progress()->isVisible());
        QVERIFY(QFile::exists(file));

        rig.window->loadProfileFrom(dir.filePath(QStringLiteral("missing.ini")));
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 2, 30000);
        QVERIFY(messages.at(1).at(0).toString() != QStringLiteral("文件载入成功！"));
    }

    void closingLeavesTheOutputsAtRest()
    {
        Rig rig("sim:single");
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);
        QSignalSpy closed(rig.window.get(), &CQuillometricsMaxiDlgDlg::closed);
        rig.window->close();
        QVERIFY(rig.window->isVisible());  // closing finishes off the UI thread first
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, kTimeout);
        QVERIFY(!rig.window->isVisible());
        const Block64 out = rig.tester->outputBlock();
        namespace o = layout::output;
        QCOMPARE(out[o::kBuzzer], 0);
        QCOMPARE(out[o::kLedFail], 0);
        QCOMPARE(out[o::kControl5], 0);
        QCOMPARE(out[o::kLedPass], 0);
        QCOMPARE(out[o::kControl1], 0);
        QCOMPARE(out[o::kControl9], 1);
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
