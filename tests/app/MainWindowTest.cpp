// The main window wired to the engine and the in-process virtual tester, as main.cpp
// wires them: connection, live values, the language switch, device events, context
// menu, keys, profiles and closing.
#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/CQuillometricsMaxiDlgDlg.h"
#include "app/StationMenus.h"
#include "app/UpdatePresenter.h"
#include "config/Layout.h"
#include "devices/DeviceFactory.h"
#include "dialogs/CSettingDlg.h"
#include "dialogs/Artwork.h"
#include "dialogs/CUserAboutDlg.h"
#include "dialogs/InfoDialogs.h"
#include "display/BarGrid.h"
#include "display/CColorBar.h"
#include "display/CStatusBarEx.h"
#include "display/TaskProgress.h"
#include "engine/Station.h"
#include "link/CUSBChannel.h"
#include "sim/SimBackend.h"
#include "TestHttpServer.h"

using namespace qm;
using namespace qm::app;

namespace {

// Upper bound in ms for the QTRY waits on tester work. A QTRY macro returns as soon as its
// condition holds, so a generous bound only costs time when a check fails.
constexpr int kTimeout = 10000;  // ms; the greeting alone takes 400 ms

// The commands the station writes to the tester, one line each in wire order: the
// command code in hex, and the page number for page transfers ("21 249").
class WireLog {
public:
    // Called from LoggingTransport::write for each command the station sends. The mutex keeps the
    // list whole while the test reads it through lines().
    void add(std::string line)
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    // Returns a copy taken under the lock, so a caller can compare a count taken before an action
    // with one taken after it, as the right-click check does.
    QStringList lines() const
    {
        std::lock_guard lock(mutex_);
        QStringList out;
        for (const auto& l : lines_)
            out << QString::fromStdString(l);
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Passes every report to the wrapped transport unchanged and records at most one WireLog line per
// command. Reads and discards go straight through.
class LoggingTransport final : public ITransport {
public:
    LoggingTransport(std::unique_ptr<ITransport> inner, WireLog& log) : inner_(std::move(inner)), log_(log) {}
    // A report starts a command when its bytes 1 and 2 hold the header values and its byte 3 is a
    // key of `further`. code_ then takes that code, and remaining_ the number of header-less
    // reports that follow, which are only counted. Codes other than 0x20 and 0x21 are logged at
    // once. Those two are logged on their first follow-up, with its byte 1 as the page. Trace for
    // 0x21: remaining_ becomes 1; the next report compares 1 with further.at(0x21), logs "21 249"
    // for page 249, and remaining_ drops to 0.
    bool write(const Report& r) override
    {
        // Further reports of each command (they carry no header).
        static const std::map<int, int> further = {{0x1C, 1}, {0x20, 2}, {0x21, 1}, {0x22, 2}, {0x23, 1}, {0x24, 0},
                                                   {0x25, 1}, {0x30, 0}, {0x40, 0}, {0x50, 0}, {0xFD, 0}, {0xFF, 0}};
        char line[16];
        if (remaining_ > 0) {
            // The post-decrement compares the count before this report with the full count, so
            // only the first follow-up matches. For 0x20, which has two, the second follow-up
            // compares 1 with 2 and is not logged.
            if (remaining_-- == further.at(code_) && (code_ == 0x20 || code_ == 0x21)) {
                std::snprintf(line, sizeof line, "%02X %d", code_, r[1]);
                log_.add(line);
            }
        } else if (r[1] == 0xAA && r[2] == 0x55 && further.count(r[3])) {
            code_ = r[3];
            remaining_ = further.at(code_);
            if (code_ != 0x20 && code_ != 0x21) {
                std::snprintf(line, sizeof line, "%02X", code_);
                log_.add(line);
            }
        }
        return inner_->write(r);
    }
    ReadStatus read(Report& r, std::chrono::milliseconds timeout) override { return inner_->read(r, timeout); }
    void discardPending() override { inner_->discardPending(); }

private:
    std::unique_ptr<ITransport> inner_;
    WireLog& log_;
    int code_ = 0;
    int remaining_ = 0;
};

// A device backend whose testers write through a LoggingTransport.
class LoggingBackend final : public IDeviceBackend {
public:
    LoggingBackend(std::unique_ptr<IDeviceBackend> inner, WireLog& log) : inner_(std::move(inner)), log_(log) {}
    // Only a found transport is wrapped, so its writes reach the log. A result without a transport
    // passes through unchanged.
    FindResult findTester() override
    {
        FindResult found = inner_->findTester();
        if (found.transport)
            found.transport = std::make_unique<LoggingTransport>(std::move(found.transport), log_);
        return found;
    }
    std::vector<TesterDescription> listTesters() override { return inner_->listTesters(); }
    void startWatching(std::function<void(const DeviceEvent&)> onEvent) override
    {
        inner_->startWatching(std::move(onEvent));
    }
    void stopWatching() override { inner_->stopWatching(); }
    std::string name() const override { return inner_->name(); }
    // Gives the real backend, which Rig needs in order to reach the virtual tester.
    IDeviceBackend& inner() { return *inner_; }

private:
    std::unique_ptr<IDeviceBackend> inner_;
    WireLog& log_;
};

// The station's objects in main.cpp's order.
struct Rig {
    // The objects are built in this order because each needs the ones before it. The window takes
    // the channel, grid and backend; the station takes the window; attach() hands the station back
    // to the window. Watching starts only once the window exists, because the callback forwards
    // each device event to it, and start() comes last. The tester pointer is taken from the inner
    // backend before the logging wrapper moves into `backend`.
    explicit Rig(const std::string& uri)
    {
        std::string error;
        auto logging = std::make_unique<LoggingBackend>(makeDeviceBackend(uri, &error), wire);
        tester = sim::virtualTesterOf(logging->inner());
        backend = std::move(logging);
        window = std::make_unique<CQuillometricsMaxiDlgDlg>(channel, grid, *backend);
        window->setMessagesOnStderr(true);
        station = std::make_unique<Station>(channel, grid, *window, SystemClock::instance());
        window->attach(*station);
        backend->startWatching([w = window.get()](const DeviceEvent& e) { w->deviceEvent(e); });
        window->start();
    }
    // Closing is asynchronous, so a window not yet shut down is closed and then waited for. Device
    // watching stops before the window goes, so no event reaches it through the callback. The
    // station is reset before the window it was built on.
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
    // Reads the page through the link under the page lock, as the station's own exchanges do.
    // `out` starts zeroed.
    Block64 testerPage(std::uint8_t page)
    {
        Block64 out{};
        [[maybe_unused]] const bool ok = channel.ReadPageLocked(page, out);
        return out;
    }

    // Members are destroyed in reverse order. So wire outlives the backend whose transports write
    // to it, and backend outlives the window that refers to it. ~Rig resets station and window
    // explicitly, so the station goes first.
    WireLog wire;
    std::unique_ptr<IDeviceBackend> backend;
    sim::VirtualTester* tester = nullptr;
    CUSBChannel channel;
    BarGrid grid;
    std::unique_ptr<CQuillometricsMaxiDlgDlg> window;
    std::unique_ptr<Station> station;
};

// Holds the link's page lock on a thread of its own, as a long exchange would, until
// destroyed (or 5 s have passed, so that a UI thread that waits for it fails instead of hanging).
class PageLockHeld {
public:
    // The constructor returns only once the helper thread holds the page lock, so the caller's
    // next step meets a busy lock. The thread then waits up to 5 s for release_. wait_for with a
    // predicate returns false when the time ran out with release_ still false, and timedOut_
    // records that.
    explicit PageLockHeld(CUSBChannel& channel)
        : thread_([this, &channel] {
              std::lock_guard page(channel.pageLock());
              std::unique_lock lock(mutex_);
              held_ = true;
              changed_.notify_all();
              timedOut_ = !changed_.wait_for(lock, std::chrono::seconds(5), [this] { return release_; });
          })
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
    }
    // release_ is set under the mutex before the notify, so the thread cannot miss it. join()
    // returns after the thread's lock_guard has released the page lock.
    ~PageLockHeld()
    {
        {
            std::lock_guard lock(mutex_);
            release_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    // Whether the holder gave up waiting (the caller waited for the lock meanwhile).
    bool timedOut()
    {
        std::lock_guard lock(mutex_);
        return timedOut_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool release_ = false;
    bool timedOut_ = false;
    // Declared last, so the mutex, condition variable and flags the thread uses are built before
    // it starts. They are destroyed only after the destructor has joined it.
    std::thread thread_;
};

// The check-marked commands and when the tester's page 249 says each is checked.
struct Mark {
    int command;
    std::function<bool(const Block64& page)> onTester;
};
// Each entry pairs a menu command with the test on page 249 that says whether its mark should
// show: a bit of byte 0, or byte 15 being non-zero. The two language entries test the same bit
// with opposite results, so exactly one of them should be checked.
const Mark kMarks[] = {
    {command::ExcessIndication, [](const Block64& p) { return p[15] != 0; }},
    {command::BuzzerEnable, [](const Block64& p) { return (p[0] & 0x01) != 0; }},
    {command::BuzzerInvert, [](const Block64& p) { return (p[0] & 0x02) != 0; }},
    {command::LedEnable, [](const Block64& p) { return (p[0] & 0x04) != 0; }},
    {command::LedInvert, [](const Block64& p) { return (p[0] & 0x08) != 0; }},
    {command::LanguageChinese, [](const Block64& p) { return (p[0] & 0x40) == 0; }},
    {command::LanguageEnglish, [](const Block64& p) { return (p[0] & 0x40) != 0; }},
};

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    // sim:single gives one cell, so the grid is 1 by 1. The title and the first status pane show
    // the connected texts.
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
        // A copy of the values is compared with the live ones until they differ, which shows the
        // loop keeps reading. first[0] > 0 shows a real reading rather than zeros.
        QTRY_VERIFY_WITH_TIMEOUT(rig.grid.cell(0).value != first, kTimeout);
        QVERIFY(first[0] > 0);
    }

    void languageSwitchRebuildsTheMenusAndStoresTheFlag()
    {
        Rig rig("sim:single");
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);
        QCOMPARE(rig.firstMenuText(), QStringLiteral("&File"));

        // The switch goes through the tester, so the menus are rebuilt later and each text has to
        // be waited for. The cleared English flag on page 249 shows that the choice was written to
        // the tester.
        rig.window->menus().action(command::LanguageChinese)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(rig.firstMenuText(), QStringLiteral("文件(&F)"), kTimeout);
        QTRY_COMPARE(rig.window->windowTitle(), QStringLiteral("设备已连接"));
        QTRY_COMPARE(rig.window->statusBarEx().paneText(0), QStringLiteral("已连接"));
        QCOMPARE(rig.testerPage(layout::kPageGlobal)[layout::global::kFlags] & layout::global::kEnglishUi, 0);
        // The fourth top menu is Help, and its first item is the language submenu. Emitting
        // aboutToShow updates the marks as opening the menu would, without showing it.
        QMenu* help = rig.window->menuBar()->actions().at(3)->menu();
        QMenu* language = help->actions().front()->menu();
        emit language->aboutToShow();
        QVERIFY(rig.window->menus().action(command::LanguageChinese)->isChecked());
        QVERIFY(!rig.window->menus().action(command::LanguageEnglish)->isChecked());
        QVERIFY(rig.acquiring());  // the acquisition keeps running

        // Edit > Camera asks for a camera window in the menus' language, each time.
        QSignalSpy camera(rig.window.get(), &CQuillometricsMaxiDlgDlg::cameraRequested);
        QVERIFY(rig.window->menus().action(command::Camera)->isEnabled());
        // Each trigger emits cameraRequested with the menus' current language, here Chinese, so
        // two clicks give two signals.
        rig.window->menus().action(command::Camera)->trigger();
        rig.window->menus().action(command::Camera)->trigger();
        QCOMPARE(camera.count(), 2);
        QCOMPARE(camera.front().front().value<Language>(), Language::Chinese);

        // Switching back to English sets the flag on page 249 again.
        rig.window->menus().action(command::LanguageEnglish)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(rig.firstMenuText(), QStringLiteral("&File"), kTimeout);
        QTRY_COMPARE(rig.window->windowTitle(), QStringLiteral("USB Connected"));
        QVERIFY(rig.testerPage(layout::kPageGlobal)[layout::global::kFlags] & layout::global::kEnglishUi);
    }

    // While the acquisition runs with its real pauses, the page lock is busy most of the
    // time; every menu opening must still show the tester's flags, and a click must flip
    // exactly the flag whose mark the operator saw.
    void checkMarksFollowTheTesterWhileItMeasures()
    {
        Rig rig("sim:single");
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);
        // Reads the virtual tester's own configuration rather than the link, so it takes no page
        // lock and adds nothing to the wire log.
        const auto testerPage = [&rig] { return *rig.tester->config().page(layout::kPageGlobal); };
        // Opens each item's popup as the operator would; lists the marks that disagree
        // with the tester's page 249.
        const auto wrongMarks = [&rig, &testerPage] {
            const Block64 page = testerPage();
            QStringList wrong;
            for (const Mark& m : kMarks) {
                QAction* item = rig.window->menus().action(m.command);
                // item->parent() is the menu that holds the action. Its aboutToShow refreshes the
                // marks as the operator's opening would.
                emit qobject_cast<QMenu*>(item->parent())->aboutToShow();
                if (item->isChecked() != m.onTester(page))
                    wrong << QStringLiteral("%1 shows %2").arg(m.command).arg(item->isChecked());
            }
            return wrong.join(QStringLiteral(", "));
        };
        // Runs after everything the window has queued for the tester (the toggles).
        const auto drainTasks = [&rig] {
            // Posts one task after the toggles the window has queued, then waits until it has run.
            // The flag is atomic because the task sets it wherever the window runs tasks. It is
            // shared so that it stays alive for a task that runs after this call returns.
            auto done = std::make_shared<std::atomic<bool>>(false);
            rig.window->postTask([done] { *done = true; });
            QTRY_VERIFY_WITH_TIMEOUT(*done, kTimeout);
        };

        const Block64 start = testerPage();
        QVERIFY(start[0] & 0x05);  // buzzer and LED enabled from the factory
        // 25 checks with pauses of 3 to 9 ms (3 + i % 7) land at different points of the loop's
        // cycle, both while the page lock is taken and while it is free.
        for (int i = 0; i < 25; ++i) {
            QCOMPARE(wrongMarks(), QString());
            QTest::qWait(3 + i % 7);
        }

        // Each entry gives the command and the byte index and bit it flips on page 249.
        const std::pair<int, std::pair<int, std::uint8_t>> toggles[] = {
            {command::BuzzerEnable, {0, 0x01}}, {command::BuzzerInvert, {0, 0x02}},
            {command::LedEnable, {0, 0x04}},    {command::LedInvert, {0, 0x08}},
            {command::ExcessIndication, {15, 0x01}},
        };
        for (const auto& [cmd, where] : toggles) {
            const auto [index, bit] = where;
            // Two clicks per command flip the bit and flip it back, so after the loop the page
            // equals start again, as the final check requires.
            for (int click = 1; click <= 2; ++click) {
                const Block64 before = testerPage();
                rig.window->menus().action(cmd)->trigger();
                drainTasks();
                Block64 expected = before;
                // expected is the page before the click with only that bit flipped. For example,
                // BuzzerEnable with byte 0 at 0x05 gives 0x04. Only the first kCopySize bytes are
                // compared.
                expected[static_cast<std::size_t>(index)] ^= bit;
                const Block64 after = testerPage();
                QVERIFY2(std::equal(after.begin(), after.begin() + layout::global::kCopySize, expected.begin()),
                         qPrintable(QStringLiteral("command %1, click %2").arg(cmd).arg(click)));
                // The marks must come from the toggle's own exchange, not from a look at
                // the copy while the page lock happens to be free.
                PageLockHeld busy(rig.channel);
                QCOMPARE(wrongMarks(), QString());
                QVERIFY(!busy.timedOut());
            }
        }
        QCOMPARE(testerPage(), start);
        QVERIFY(rig.acquiring());
    }

    // A stall ends the loop and restarts the tester without changing the look; the
    // display keeps the zeros it read. The restarting tester leaves the bus and comes
    // back, and the station measures again by itself.
    void aStallKeepsTheLookAndTheRestartedTesterReconnects()
    {
        Rig rig("sim:single");
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);
        QTRY_COMPARE(rig.window->statusBarEx().paneText(0), QStringLiteral("Connected"));

        // First a tester that restarts without leaving the bus: the station stays as it was.
        rig.tester->control("restart pause 0");
        rig.tester->control("stall");
        QTRY_COMPARE_WITH_TIMEOUT(rig.station->state(), ConnectionState::Stalled, kTimeout);
        QTest::qWait(100);  // anything the window was asked to change has arrived
        QCOMPARE(rig.window->windowTitle(), QStringLiteral("USB Connected"));
        QCOMPARE(rig.window->statusBarEx().paneText(0), QStringLiteral("Connected"));
        QVERIFY(rig.window->menus().topMenusEnabled());
        QCOMPARE(rig.grid.rows(), 1);
        QCOMPARE(rig.grid.cell(0).value, RawValues{});  // the zeros that stalled it

        // A real restart: removal, then arrival after the pause; measuring again.
        rig.tester->control("restart pause 200");
        rig.tester->control("unplug");
        rig.tester->control("plug");
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(rig.grid.cell(0).value[0] > 0, kTimeout);
        rig.tester->control("stall");
        QTRY_COMPARE_WITH_TIMEOUT(rig.window->windowTitle(), QStringLiteral("Disconnected"), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(rig.window->windowTitle(), QStringLiteral("USB Connected"), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(rig.grid.cell(0).value[0] > 0, kTimeout);
        QVERIFY(rig.tester->control("status").find("restarts=2") != std::string::npos);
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

        // Unplugging the tester empties the grid to 0 by 0 and disables the top menus.
        QCOMPARE(QString::fromStdString(rig.tester->control("unplug")), QStringLiteral("ok unplugged"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.window->windowTitle(), QStringLiteral("Disconnected"), kTimeout);
        QCOMPARE(rig.grid.rows(), 0);
        QCOMPARE(rig.grid.cols(), 0);
        QTRY_VERIFY(!rig.window->menus().topMenusEnabled());
        QTRY_COMPARE(rig.window->statusBarEx().paneText(0), QStringLiteral("Disconnected"));

        // Plugging it back reconnects without help and gives one cell again.
        rig.tester->control("plug");
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);
        QTRY_COMPARE(rig.window->windowTitle(), QStringLiteral("USB Connected"));
        QCOMPARE(rig.grid.rows(), 1);
        QTRY_VERIFY(rig.window->menus().topMenusEnabled());
    }

    // The connection sequence is the engine's alone: the window adds no exchange of its
    // own (the context menu takes the model from the configuration step), so page 254
    // is read exactly where the sequence reads it.
    void connectionSequenceOnTheWire_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("firstPoll");  // the command that starts the acquisition
        // The first poll differs by model: the wire log shows code 30 for single and 50 for multi.
        QTest::newRow("single") << QStringLiteral("sim:single") << QStringLiteral("30");
        QTest::newRow("multi") << QStringLiteral("sim:multi") << QStringLiteral("50");
    }
    void connectionSequenceOnTheWire()
    {
        QFETCH(QString, uri);
        QFETCH(QString, firstPoll);
        Rig rig(uri.toStdString());
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);
        // Waits until the poll command appears in the log, so the whole connection sequence is
        // already in it.
        QTRY_VERIFY_WITH_TIMEOUT(rig.wire.lines().contains(firstPoll), kTimeout);
        // Preparation, greeting (five output-byte read-modify-writes around the status
        // query), then the configuration step up to its second identity read.
        const QStringList start{"21 249", "24", "25", "24", "25", "1C", "24", "25", "24", "25", "24", "25",
                                "21 249", "21 254", "21 254"};
        const QStringList lines = rig.wire.lines();
        // The first 15 lines must match exactly and in order.
        QCOMPARE(lines.mid(0, start.size()), start);
        // Everything before the first poll holds exactly three reads of page 254, and the last of
        // them comes right before polling.
        const QStringList untilPolling = lines.mid(0, lines.indexOf(firstPoll));
        QCOMPARE(untilPolling.count(QStringLiteral("21 254")), 3);  // two in the configuration, one for the loop
        QCOMPARE(untilPolling.last(), QStringLiteral("21 254"));

        // Right clicks ask the tester nothing.
        const qsizetype before = rig.wire.lines().count(QStringLiteral("21 254"));
        CColorBar& display = rig.window->display();
        for (int i = 0; i < 3; ++i) {
            QTest::mouseClick(&display, Qt::RightButton, {}, QPoint(display.width() / 2, display.height() / 2));
            QMenu* menu = nullptr;
            // The context menu is a direct child of the window. The first wait is for it to appear
            // and the second for it to be gone, so each round finds its own menu.
            QTRY_VERIFY((menu = rig.window->findChild<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) != nullptr);
            menu->close();
            QTRY_VERIFY(rig.window->findChild<QMenu*>(QString(), Qt::FindDirectChildrenOnly) == nullptr);
        }
        QCOMPARE(rig.wire.lines().count(QStringLiteral("21 254")), before);
    }

    // The first item of the context menu names what it opens for the tester's model,
    // in the interface language; a device type that names no model keeps the plain text.
    void contextMenuFirstItemFollowsTheModel_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("deviceType");  // written to the tester after connecting; empty: keep
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("expected");    // %1 = the cell's column
        QTest::newRow("single") << "sim:single" << "" << false << "Baseline setting";
        QTest::newRow("single, Chinese") << "sim:single" << "" << true << QStringLiteral("基准值设定");
        QTest::newRow("multi, last cell of row 0") << "sim:multi" << "" << false << "Row 0 Col %1 Setting";
        QTest::newRow("multi, Chinese") << "sim:multi" << "" << true << QStringLiteral("0行%1列设置");
        // "PANELTESTER" names no known model, so the first item keeps the plain text.
        QTest::newRow("unrecognised") << "sim:single" << "PANELTESTER" << false << "&Setting";
    }
    void contextMenuFirstItemFollowsTheModel()
    {
        QFETCH(QString, uri);
        QFETCH(QString, deviceType);
        QFETCH(bool, chinese);
        QFETCH(QString, expected);
        Rig rig(uri.toStdString());
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);
        if (!deviceType.isEmpty()) {
            // The tester now names another type; the next configuration step (here the
            // language command) reads it. The grid keeps its cell.
            Block64 identity = rig.testerPage(layout::kPageIdentity);
            // The device-type field is zeroed up to the end of the page before the Latin-1 bytes
            // are copied in, so no tail of the old type remains. The page then goes back through
            // the link.
            std::fill(identity.begin() + layout::identity::kDeviceType, identity.end(), 0);
            const QByteArray type = deviceType.toLatin1();
            std::copy(type.begin(), type.end(), identity.begin() + layout::identity::kDeviceType);
            QVERIFY(rig.channel.WritePageLocked(layout::kPageIdentity, identity));
            // The language command runs the configuration step again, which reads the new type;
            // waiting for Model::Unknown makes sure it has.
            rig.window->menus().action(command::LanguageEnglish)->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(rig.station->testerModel() == Model::Unknown, kTimeout);
        }
        if (chinese) {
            rig.window->menus().action(command::LanguageChinese)->trigger();
            QTRY_COMPARE_WITH_TIMEOUT(rig.window->menus().language(), Language::Chinese, kTimeout);
        }
        QTRY_VERIFY(rig.grid.cols() >= 1);
        CColorBar& display = rig.window->display();
        const int cols = rig.grid.cols();
        // Middle of the last cell of the first row, in the display's coordinates.
        const QPoint point(display.width() * (2 * cols - 1) / (2 * cols), display.height() / (2 * rig.grid.rows()));
        QTest::mouseClick(&display, Qt::RightButton, {}, point);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = rig.window->findChild<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) != nullptr);
        // For the multi rows, %1 becomes the last column's index, cols - 1.
        QCOMPARE(menu->actions().front()->text(), expected.contains(QLatin1String("%1")) ? expected.arg(cols - 1) : expected);
        QVERIFY(menu->actions().front()->isEnabled());
        menu->close();
    }

    // The context menu's Setting item opens the baseline setting dialog of the cell
    // under the cursor, which loads it while the acquisition runs.
    void settingItemOpensTheCellDialog()
    {
        Rig rig("sim:multi");
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);
        QTRY_VERIFY(rig.grid.cols() >= 2);
        CColorBar& display = rig.window->display();
        const int cols = rig.grid.cols();
        const QPoint point(display.width() * (2 * cols - 1) / (2 * cols), display.height() / (2 * rig.grid.rows()));
        QTest::mouseClick(&display, Qt::RightButton, {}, point);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = rig.window->findChild<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) != nullptr);
        // QPointer reads null if the dialog is deleted, so the checks never touch a freed dialog.
        // The connection catches the dialog the window opens.
        QPointer<qm::dialogs::CSettingDlg> dialog;
        connect(rig.window.get(), &CQuillometricsMaxiDlgDlg::settingDialogOpened, this,
                [&dialog](QDialog* d) { dialog = qobject_cast<qm::dialogs::CSettingDlg*>(d); });
        menu->actions().front()->trigger();
        menu->close();
        QTRY_VERIFY_WITH_TIMEOUT(dialog != nullptr, kTimeout);
        // The title names row 0 and the clicked last column.
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Row 0,Col %1 Baseline setting").arg(cols - 1));
        // The dialog finishes loading while the acquisition keeps running.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->loaded(), kTimeout);
        QVERIFY(rig.acquiring());
        dialog->reject();
    }

    void enterAndSpaceClearTheExcessMarksAndEscapeDoesNotClose()
    {
        Rig rig("sim:single");
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);
        // Both keys are tried on freshly set marks; element 5 is checked as one sample of the
        // cleared array.
        for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
            rig.grid.updateCell(0, [](BarCell& c) { c.excess.fill(1); });
            QTest::keyClick(rig.window.get(), key);
            QCOMPARE(rig.grid.cell(0).excess[5], 0);
        }
        // Escape must not close the window. It stays enabled (a close request would disable it at
        // once), and 50 ms later it is still visible and not shut down.
        QTest::keyClick(rig.window.get(), Qt::Key_Escape);
        // A close request disables the window at once (closing itself takes longer).
        QVERIFY(rig.window->isEnabled());
        QTest::qWait(50);
        QVERIFY(rig.window->isVisible());
        QVERIFY(!rig.window->shutDown());
        QVERIFY(rig.window->isEnabled());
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
        // Its own progress, shown at once, gone with the message.
        QCOMPARE(rig.window->statusBarEx().taskProgresses().size(), 1);
        QVERIFY(rig.window->statusBarEx().taskProgresses().front()->isVisible());
        // The save runs off the UI thread; the success message also ends its progress.
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 30000);
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("文件保存成功！"));
        QVERIFY(rig.window->statusBarEx().taskProgresses().isEmpty());
        QVERIFY(QFile::exists(file));

        // Loading a missing file gives a second message, which is not the load-success text.
        rig.window->loadProfileFrom(dir.filePath(QStringLiteral("missing.ini")));
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 2, 30000);
        QVERIFY(messages.at(1).at(0).toString() != QStringLiteral("文件载入成功！"));
    }

    void closingLeavesTheOutputsAtRest()
    {
        Rig rig("sim:single");
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);
        QSignalSpy closed(rig.window.get(), &CQuillometricsMaxiDlgDlg::closed);
        // close() returns with the window still visible, and the closed signal comes once closing
        // is done. The output block then holds zeros for the buzzer, both LEDs and controls 1 and
        // 5, and 1 for control 9.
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

    // ---- Help menu: information dialogs and the update check -------------------------

    void aboutShowsTheTestersFirmwareDataInTheInterfaceLanguage()
    {
        Rig rig("sim:single");
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);
        // Triggering About starts a task that reads page 254; the dialog appears once that has
        // run, and each field shows the virtual tester's data.
        rig.window->menus().action(command::About)->trigger();
        dialogs::CUserAboutDlg* dialog = nullptr;
        // The dialog opens once a task has read page 254 between the loop's exchanges: a
        // bound for tester work, as everywhere here, not the 5 s default.
        QTRY_VERIFY_WITH_TIMEOUT((dialog = rig.window->findChild<dialogs::CUserAboutDlg*>()) != nullptr, kTimeout);
        // The virtual tester's device information and distributor.
        QCOMPARE(dialog->typeText(), QStringLiteral("2.1"));
        QCOMPARE(dialog->firmwareVersionText(), QStringLiteral("1.3.0.5"));
        QCOMPARE(dialog->manufactureDateText(), QStringLiteral("May 17(th),2024"));
        QCOMPARE(dialog->bootloaderText(), QStringLiteral("0.1.0.2"));
        QCOMPARE(dialog->softwareVersionText(), QStringLiteral("1.0.0.31"));
        QCOMPARE(dialog->logo(), dialogs::distributorLogo("TESSOLUXA"));
        QVERIFY(dialog->isModal());
        dialog->reject();
        QTRY_VERIFY(rig.window->findChild<dialogs::CUserAboutDlg*>() == nullptr);

        // In Chinese the manufacture date is written as year-month-day.
        rig.window->menus().action(command::LanguageChinese)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(rig.window->windowTitle(), QStringLiteral("设备已连接"), kTimeout);
        rig.window->menus().action(command::About)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT((dialog = rig.window->findChild<dialogs::CUserAboutDlg*>()) != nullptr, kTimeout);
        QCOMPARE(dialog->manufactureDateText(), QStringLiteral("2024-05-17"));
        QVERIFY(rig.acquiring());
    }

    void certificateItemFollowsTheTestersFlagAtEveryConfiguration()
    {
        Rig rig("sim:single");
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);
        // The action is looked up anew on every call, as a language switch rebuilds the menus.
        auto item = [&rig] { return rig.window->menus().action(command::HelpCertificate); };
        QVERIFY(item()->isEnabled());
        item()->trigger();
        dialogs::CCopyrightDlg* certificate = nullptr;
        QTRY_VERIFY((certificate = rig.window->findChild<dialogs::CCopyrightDlg*>()) != nullptr);
        certificate->accept();

        // Sets or clears the certificate-hidden bit on page 249 through the link. The cast is
        // needed because | and & ~ give an int.
        auto setHidden = [&rig](bool hidden) {
            Block64 page = rig.testerPage(layout::kPageGlobal);
            auto& flags = page[layout::global::kFlags];
            flags = static_cast<std::uint8_t>(hidden ? flags | layout::global::kCertificateHidden
                                                     : flags & ~layout::global::kCertificateHidden);
            QVERIFY(rig.channel.WritePageLocked(layout::kPageGlobal, page));
        };
        // A language switch applies the configuration again, as a new connection does.
        setHidden(true);
        // The language switch applies the configuration again, which reads the flag: set disables
        // the item, cleared enables it again.
        rig.window->menus().action(command::LanguageChinese)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!item()->isEnabled(), kTimeout);
        setHidden(false);
        rig.window->menus().action(command::LanguageEnglish)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(item()->isEnabled(), kTimeout);
    }

#ifndef _WIN32
    void smallAboutBoxSitsAtTheEndOfHelpWithoutASystemMenu()
    {
        Rig rig("sim:single");
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);
        QMenu* help = rig.window->menuBar()->actions().at(3)->menu();
        QCOMPARE(help->actions().back()->text(), QStringLiteral("关于 QuillometricsMaxiDlg(&A)..."));
        // The last Help item shows the about text and opens a CAboutDlg.
        help->actions().back()->trigger();
        QTRY_VERIFY(rig.window->findChild<dialogs::CAboutDlg*>() != nullptr);
    }
#endif

    void checkUpdatesNeverBlocksTheWindowAndCanBeCancelled()
    {
        using namespace std::chrono_literals;
        Rig rig("sim:single");
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);
        TestHttpServer server;
        // The server takes this request and never answers.
        server.serve("/silent.ini", {TestHttpServer::Answer::Kind::Silent, 200, {}, {}});
        QTemporaryDir folder;
        update::CheckSettings settings;
        settings.versionInfoUrl = QString::fromLatin1(server.url("/silent.ini"));
        settings.downloadFolder = folder.path();
        settings.timeouts = {60s, 6s, 60s};  // only the cancel ends this check
        rig.window->updates().setSettingsForTest(settings);
        QSignalSpy messages(rig.window.get(), &CQuillometricsMaxiDlgDlg::messageShown);

        QElapsedTimer clock;
        clock.start();
        rig.window->menus().action(command::CheckUpdates)->trigger();
        QVERIFY(clock.elapsed() < 1000);  // returns at once; the answer never comes
        QVERIFY(rig.window->updates().running());
        // Held in a QPointer because the widget may be deleted once the check ends; the last check
        // accepts either deleted or hidden.
        QPointer<TaskProgress> progress = rig.window->updates().progress();
        QVERIFY(progress != nullptr && progress->isVisible());
        QToolButton* cancel = &progress->cancelButton();
        QVERIFY(cancel->isVisible());
        // The request did reach the server, so the check is waiting for the answer, not for the
        // connection.
        QTRY_COMPARE(server.requests().size(), 1);
        const auto before = rig.grid.cell(0).value;
        QTRY_VERIFY_WITH_TIMEOUT(rig.grid.cell(0).value != before, kTimeout);  // still measuring
        // The progress's cancel button ends the check, and exactly one message says that nothing
        // was saved.
        cancel->click();
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).at(0).toString(),
                 QStringLiteral("The update check was cancelled; nothing was saved."));
        QTRY_VERIFY(!rig.window->updates().running());
        QVERIFY(progress == nullptr || !progress->isVisible());
        QTRY_VERIFY(rig.window->statusBarEx().taskProgresses().isEmpty());
    }

    void checkUpdatesAnnouncesThenDownloadsANewerVersion()
    {
        Rig rig("sim:single");
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);
        TestHttpServer server;
        server.serveOk("/files/app_1.0.0.32.bin", "new program");
        server.serveOk("/info.ini", "[VERSION]\nver=1.0.0.32\n[INFO]\ninfo=Faster polling\n[URL]\nurl="
                                       + server.url("/files/app_1.0.0.32.bin") + "\n");
        QTemporaryDir folder;
        update::CheckSettings settings;
        settings.versionInfoUrl = QString::fromLatin1(server.url("/info.ini"));
        settings.downloadFolder = folder.path();
        rig.window->updates().setSettingsForTest(settings);
        QSignalSpy messages(rig.window.get(), &CQuillometricsMaxiDlgDlg::messageShown);
        rig.window->menus().action(command::CheckUpdates)->trigger();
        // Three messages come in order: the announcement with the info text after CR LF, the
        // download address, and the success text with the saved path on its own line.
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 3, kTimeout);
        const QString path = QDir(folder.path()).filePath(QStringLiteral("app_1.0.0.32.bin"));
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("发现新版本，将会自动下载到本程序同路径！\r\nFaster polling"));
        QCOMPARE(messages.at(1).at(0).toString(), QString::fromLatin1(server.url("/files/app_1.0.0.32.bin")));
        QCOMPARE(messages.at(2).at(0).toString(), QStringLiteral("下载成功！\n") + path);
        // The saved file holds exactly the served body.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("new program"));
    }

    void checkUpdatesTellsUpToDateAndBadVersionApart_data()
    {
        QTest::addColumn<QByteArray>("ver");
        QTest::addColumn<QString>("message");
        // Equal and older both count as up to date, because only a strictly larger number is
        // newer. "2" has no dot and "" is empty, so neither names a version.
        QTest::newRow("same version") << QByteArray("1.0.0.31") << QStringLiteral("当前为最新版本，无需升级！");
        QTest::newRow("older version") << QByteArray("1.0.0.30") << QStringLiteral("当前为最新版本，无需升级！");
        QTest::newRow("no dot") << QByteArray("2") << QStringLiteral("错误的版本号!");
        QTest::newRow("no version") << QByteArray("") << QStringLiteral("错误的版本号!");
    }
    void checkUpdatesTellsUpToDateAndBadVersionApart()
    {
        QFETCH(QByteArray, ver);
        QFETCH(QString, message);
        Rig rig("sim:single");
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);
        TestHttpServer server;
        server.serveOk("/info.ini", "[VERSION]\nver=" + ver + "\n[INFO]\ninfo=x\n[URL]\nurl=http://h/a.exe\n");
        QTemporaryDir folder;
        update::CheckSettings settings;
        settings.versionInfoUrl = QString::fromLatin1(server.url("/info.ini"));
        settings.downloadFolder = folder.path();
        rig.window->updates().setSettingsForTest(settings);
        QSignalSpy messages(rig.window.get(), &CQuillometricsMaxiDlgDlg::messageShown);
        rig.window->menus().action(command::CheckUpdates)->trigger();
        // There is only one message and no file: nothing is downloaded, and the information file
        // is never written.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.window->updates().running(), kTimeout);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), message);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void serverTextIsShownAsPlainText()
    {
        Rig rig("sim:single");
        rig.window->setMessagesOnStderr(false);  // real message boxes
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);
        TestHttpServer server;
        // The info text carries link markup, and the file name holds '&', '<' and a leading '.'.
        // The leading dot makes the download refused, so no file appears.
        const QByteArray link = "<a href=\"http://evil.example/\">Install</a>";
        const QByteArray url = server.url("/files/.a&b<i>.exe");
        server.serveOk("/info.ini", "[VERSION]\nver=1.0.0.32\n[INFO]\ninfo=" + link + "\n[URL]\nurl=" + url + "\n");
        QTemporaryDir folder;
        update::CheckSettings settings;
        settings.versionInfoUrl = QString::fromLatin1(server.url("/info.ini"));
        settings.downloadFolder = folder.path();
        rig.window->updates().setSettingsForTest(settings);
        rig.window->menus().action(command::CheckUpdates)->trigger();

        // The announcement, the address, the refusal of the hidden name: each box shows
        // the server's text as typed.
        const std::function<bool(const QString&)> expected[] = {
            [&](const QString& t) { return t == QStringLiteral("发现新版本，将会自动下载到本程序同路径！\r\n") + QString::fromLatin1(link); },
            [&](const QString& t) { return t == QString::fromLatin1(url); },
            [&](const QString& t) { return t.endsWith(QStringLiteral("\n.a&b<i>.exe")); },
        };
        // Each box is found, checked for plain text and accepted. The wait that follows makes sure
        // the next round finds the next box, not this one.
        for (const auto& matches : expected) {
            QMessageBox* box = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((box = rig.window->findChild<QMessageBox*>()) != nullptr, kTimeout);
            QVERIFY2(matches(box->text()), qPrintable(box->text()));
            QCOMPARE(box->textFormat(), Qt::PlainText);
            box->accept();
            QTRY_VERIFY(rig.window->findChild<QMessageBox*>() != box);
        }
        QTRY_VERIFY(!rig.window->updates().running());
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void theUpdateCheckAndAProfileSaveEachKeepTheirOwnProgress()
    {
        Rig rig("sim:single");
        QTRY_VERIFY_WITH_TIMEOUT(rig.acquiring(), kTimeout);
        // A download that stops halfway and stays there.
        TestHttpServer server;
        // StallHalfway sends half of the 200000 bytes and then nothing. The bar counts in
        // thousandths, so 100000 of 200000 shows as 500 of 1000.
        server.serve("/files/app.bin", {TestHttpServer::Answer::Kind::StallHalfway, 200, QByteArray(200000, 'P'), {}});
        server.serveOk("/info.ini", "[VERSION]\nver=1.0.0.32\n[INFO]\ninfo=x\n[URL]\nurl=" + server.url("/files/app.bin") + "\n");
        QTemporaryDir folder;
        update::CheckSettings settings;
        settings.versionInfoUrl = QString::fromLatin1(server.url("/info.ini"));
        settings.downloadFolder = folder.path();
        settings.timeouts.receive = std::chrono::seconds(60);  // only the cancel ends the download
        rig.window->updates().setSettingsForTest(settings);
        rig.window->menus().action(command::CheckUpdates)->trigger();
        QPointer<TaskProgress> download;
        QTRY_VERIFY_WITH_TIMEOUT((download = rig.window->updates().progress()) != nullptr
                                     && download->bar().maximum() == 1000 && download->bar().value() == 500,
                                 kTimeout);

        QSignalSpy messages(rig.window.get(), &CQuillometricsMaxiDlgDlg::messageShown);
        const int before = static_cast<int>(messages.size());
        // The save runs next to the stalled download, so two progress widgets show at once.
        rig.window->saveProfileTo(folder.filePath(QStringLiteral("p.ini")));
        QCOMPARE(rig.window->statusBarEx().taskProgresses().size(), 2);  // side by side
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), before + 1, kTimeout);
        QCOMPARE(messages.back().at(0).toString(), QStringLiteral("文件保存成功！"));
        // The save ended without touching the download's progress.
        QVERIFY(download != nullptr && download->isVisible());
        QCOMPARE(download->bar().minimum(), 0);
        QCOMPARE(download->bar().maximum(), 1000);
        QCOMPARE(download->bar().value(), 500);
        // After the save, only the download's progress remains.
        QCOMPARE(rig.window->statusBarEx().taskProgresses(), QList<TaskProgress*>{download.data()});
        // Cancel ends the stalled download; running() then turns false.
        rig.window->updates().cancel();
        QTRY_VERIFY(!rig.window->updates().running());
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
