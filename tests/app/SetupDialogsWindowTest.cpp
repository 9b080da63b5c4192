// The main window with the expand board setting and delay counter dialogs, on the
// in-process multi-board virtual tester with the acquisition loop running.
#include <QAction>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

#include "app/CQuillometricsMaxiDlgDlg.h"
#include "app/StationMenus.h"
#include "config/Layout.h"
#include "dialogs/CDelayCounterDlg.h"
#include "dialogs/CEditListCtrl.h"
#include "dialogs/CExpandDlg.h"
#include "display/BarGrid.h"
#include "engine/Station.h"
#include "link/CUSBChannel.h"
#include "devices/DeviceFactory.h"
#include "sim/SimBackend.h"

using namespace qm;
using namespace qm::app;

namespace {

constexpr int kTimeout = 10000;

// The station as main.cpp wires it; `prepare` edits the tester before the start.
struct Station1 {
    explicit Station1(const std::function<void(CUSBChannel&)>& prepare = {})
    {
        std::string error;
        backend = makeDeviceBackend("sim:multi", &error);
        tester = sim::virtualTesterOf(*backend);
        if (prepare) {
            CUSBChannel setup;
            if (setup.OpenTester(*backend))
                prepare(setup);
        }
        window = std::make_unique<CQuillometricsMaxiDlgDlg>(channel, grid, *backend);
        window->setMessagesOnStderr(true);
        station = std::make_unique<Station>(channel, grid, *window, SystemClock::instance());
        window->attach(*station);
        backend->startWatching([w = window.get()](const DeviceEvent& e) { w->deviceEvent(e); });
        window->start();
    }
    ~Station1()
    {
        window->close();
        QTRY_VERIFY_WITH_TIMEOUT(window->shutDown(), kTimeout);
        backend->stopWatching();
        window->stopTasks();
        station.reset();
        window.reset();
    }
    // Commands the virtual tester has received so far.
    long commands() const
    {
        const std::string s = tester->control("status");
        const auto at = s.find("commands=");
        return at == std::string::npos ? -1 : std::stol(s.substr(at + 9));
    }

    std::unique_ptr<IDeviceBackend> backend;
    sim::VirtualTester* tester = nullptr;
    CUSBChannel channel;
    BarGrid grid;
    std::unique_ptr<CQuillometricsMaxiDlgDlg> window;
    std::unique_ptr<Station> station;
};

}  // namespace

class SetupDialogsWindowTest : public QObject {
    Q_OBJECT
private slots:
    void expandDialogFreezesTheDisplayReloadsAndAppliesItsGrid()
    {
        Station1 s;
        QTRY_VERIFY_WITH_TIMEOUT(s.station->state() == ConnectionState::Acquiring, kTimeout);
        QAction* setting = s.window->menus().action(command::ExpandSetting);
        QVERIFY(setting && setting->isEnabled());
        setting->trigger();
        auto* dialog = s.window->findChild<dialogs::CExpandDlg*>();
        QVERIFY(dialog != nullptr);
        QVERIFY(s.window->expandDialogOpen());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->busy(), kTimeout);

        // The loop keeps polling, the display keeps its values (the panel is noisy). A
        // reading taken just before the dialog opened may still be on its way into the
        // display; the loop's next command comes after it, so wait for that command (the
        // loaded dialog sends none) before taking the frozen values.
        const long opened = s.commands();
        QTRY_VERIFY_WITH_TIMEOUT(s.commands() > opened, kTimeout);
        const auto frozen = s.grid.cell(BarGrid::storageIndex(1, 2)).value;
        const long before = s.commands();
        QTRY_VERIFY_WITH_TIMEOUT(s.commands() > before + 60, kTimeout);
        QCOMPARE(s.grid.cell(BarGrid::storageIndex(1, 2)).value, frozen);

        // The connection sequence's refresh reloads the open dialog.
        Block64 global{};
        QVERIFY(s.channel.ReadPageLocked(layout::kPageGlobal, global));
        global[25] = 4;
        global[26] = 1;
        QVERIFY(s.channel.WritePageLocked(layout::kPageGlobal, global));
        s.window->refreshExpandDialog();
        QTRY_COMPARE_WITH_TIMEOUT(dialog->mappingList().rowCount(), 4, kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->busy(), kTimeout);

        // OK: the window takes the grid, reads the table and restarts the tester; the
        // display follows the measurement again.
        QSignalSpy finished(dialog, &QDialog::finished);
        dialog->accept();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kTimeout);
        QVERIFY(!s.window->expandDialogOpen());
        QTRY_VERIFY_WITH_TIMEOUT(s.tester->control("status").find("restarts=1") != std::string::npos, kTimeout);
        // The restarted tester leaves the bus and arrives again; the station reconnects.
        QTRY_VERIFY_WITH_TIMEOUT(s.station->state() == ConnectionState::Acquiring && s.grid.rows() == 1 &&
                                     s.grid.cols() == 4,
                                 kTimeout);
        const auto live = s.grid.cell(BarGrid::storageIndex(0, 0)).value;
        QTRY_VERIFY_WITH_TIMEOUT(s.grid.cell(BarGrid::storageIndex(0, 0)).value != live, kTimeout);
    }

    void delayCounterOnlyForTheDistributorWithTheFlag()
    {
        {
            Station1 s;  // the factory distributor has no delay counter
            QTRY_VERIFY_WITH_TIMEOUT(s.station->state() == ConnectionState::Acquiring, kTimeout);
            QVERIFY(!s.window->menus().action(command::EditDelayCounter)->isEnabled());
        }
        Station1 s([](CUSBChannel& link) {
            Block64 identity{};
            if (link.ReadPageLocked(layout::kPageIdentity, identity)) {
                writeTextField(identity, layout::identity::kDistributorCode, "Kavrin");
                (void)link.WritePageLocked(layout::kPageIdentity, identity);
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(s.station->state() == ConnectionState::Acquiring, kTimeout);
        QAction* delay = s.window->menus().action(command::EditDelayCounter);
        QTRY_VERIFY(delay->isEnabled());
        delay->trigger();
        auto* dialog = s.window->findChild<dialogs::CDelayCounterDlg*>();
        QVERIFY(dialog != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->busy(), kTimeout);
        dialog->countEdit().setText(QStringLiteral("300"));
        QSignalSpy finished(dialog, &QDialog::finished);  // the dialog deletes itself after
        dialog->accept();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kTimeout);
        QCOMPARE(finished.first().at(0).toInt(), int(QDialog::Accepted));
        Block64 status{};
        QVERIFY(s.channel.ReadPageLocked(layout::kPageStatus, status));
        QCOMPARE(int(status[38]), 0x30);  // the box stayed unchecked: off
        QCOMPARE(int(status[39]), 44);
    }

    // The window's own step after OK (new grid, table, restart) fails: it says so.
    void expandOkWhoseApplyFailsIsTold()
    {
        Station1 s;
        QTRY_VERIFY_WITH_TIMEOUT(s.station->state() == ConnectionState::Acquiring, kTimeout);
        QSignalSpy shown(s.window.get(), &CQuillometricsMaxiDlgDlg::messageShown);
        s.window->menus().action(command::ExpandSetting)->trigger();
        auto* dialog = s.window->findChild<dialogs::CExpandDlg*>();
        QVERIFY(dialog != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->busy(), kTimeout);
        // The next memory read is the window's read of the new expand table (the loop
        // reads none; OK only rewrites page 249).
        QVERIFY(s.tester->control("fail 0x23 1 noanswer").rfind("ok", 0) == 0);
        dialog->accept();
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, kTimeout);
        QCOMPARE(shown.at(0).at(0).toString(), QString::fromUtf8(text(Language::English, TextId::ExpandApplyFailed).data()));
        QVERIFY(s.tester->control("status").find("restarts=0") != std::string::npos);
    }
};

QTEST_MAIN(SetupDialogsWindowTest)
#include "SetupDialogsWindowTest.moc"
