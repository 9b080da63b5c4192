#pragma once
// The station's main window: channel display, status bar and menus. It is the engine's
// view (IStationView): the engine calls it from its own threads and every call is
// forwarded to the UI thread in order, never blocking the caller.
//
// Everything that talks to the tester (connecting, menu commands, profile transfers,
// closing) runs on the window's task queue, so the window stays responsive while the
// tester is slow or gone. Only the removal of the tester itself stops the station;
// closing stops and joins the acquisition, leaves the outputs at rest, then closes.
#include <QMainWindow>

#include <atomic>
#include <string>

#include "engine/TaskQueue.h"
#include "config/Records.h"
#include "engine/StationView.h"
#include "link/DeviceBackend.h"

class QDialog;
class QLabel;

namespace qm {
class BarGrid;
class CColorBar;
class CStatusBarEx;
class CUSBChannel;
class Station;
}  // namespace qm

namespace qm::app {

class StationMenus;
class UpdatePresenter;

class CQuillometricsMaxiDlgDlg : public QMainWindow, public IStationView {
    Q_OBJECT
public:
    CQuillometricsMaxiDlgDlg(CUSBChannel& channel, BarGrid& grid, IDeviceBackend& backend);
    ~CQuillometricsMaxiDlgDlg() override;

    // The engine this window drives; set once, before start().
    void attach(Station& station);
    // Messages on stderr instead of message boxes (tests, headless runs).
    void setMessagesOnStderr(bool on) { messagesOnStderr_ = on; }
    // Shows the window maximised and searches the tester (on the task queue).
    void start();

    // A device arrived or left (any thread).
    void deviceEvent(const DeviceEvent& event);

    // File > Save and File > Load once the file is chosen: the transfer runs on the
    // task queue with its progress in the status bar, and ends with a message.
    void saveProfileTo(const QString& file) { runProfileTask(ProfileTask::Save, file); }
    void loadProfileFrom(const QString& file) { runProfileTask(ProfileTask::Load, file); }

    // A bar of another feature shown above the channel display (the production record's
    // serial field); the window takes ownership.
    void addBarAboveDisplay(QWidget* bar);
    // Asked before closing starts: false keeps the window open (the guard shows why,
    // and calls close() again itself when it has waited for what it needed).
    void setCloseGuard(std::function<bool()> guard) { closeGuard_ = std::move(guard); }

    // For tests and the screenshot option.
    StationMenus& menus() { return *menus_; }
    UpdatePresenter& updates() { return *updates_; }
    CColorBar& display() { return *display_; }
    CStatusBarEx& statusBarEx() { return *status_; }
    // True once closing has finished (outputs at rest, threads joined).
    bool shutDown() const { return shutDown_; }
    // Runs `task` on the task queue (after everything already queued).
    void postTask(std::function<void()> task) { tasks_.post(std::move(task)); }
    // Lets the running task finish and joins the queue; the engine may go away after.
    void stopTasks() { tasks_.stop(); }

    // ---- IStationView (any thread) ----
    void setTitle(const std::string& text) override;
    void setMenuLanguage(Language language) override;
    void setTopMenusEnabled(bool enabled) override;
    void setCommandEnabled(int commandId, bool enabled) override;
    void setStatusPane(int pane, const StatusPaneLook& look) override;
    void setProgressVisible(bool visible) override;
    void setProgressRange(int minimum, int maximum) override;
    void setProgressPosition(int position) override;
    void stepProgress() override;
    void invalidateDisplay() override;
    void showMessage(const std::string& text, MessageIcon icon) override;
    bool expandDialogOpen() const override { return expandDialogOpen_.load(std::memory_order_acquire); }
    void refreshExpandDialog() override;

signals:
    // A setting dialog was opened (tests drive it from here).
    void settingDialogOpened(QDialog* dialog);
    // Edit > Limits from good panels opened its window (tests, screenshots).
    void limitsWindowOpened(QDialog* dialog);
    // Emitted on the UI thread when closing has finished.
    void closed();
    // Every message shown to the operator (box or stderr).
    void messageShown(const QString& text);
    // Edit > Camera: open another camera window, in the menus' language.
    void cameraRequested(Language language);
    // The connection sequence asks an open expand board dialog to reload (parameters 0, 0).
    void expandRefreshRequested(qintptr wParam, qintptr lParam);
    // The menus were built in `language` (at connection and after a language switch).
    void languageChanged(qm::Language language);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs `f` on the UI thread after the calls posted before it.
    template <typename F>
    void onUiThread(F&& f);
    void command(int commandId);
    void showContextMenu(const QPoint& displayPoint);
    // The baseline setting dialog for the cell (row, col): the device type is read on
    // the task queue, then the dialog opens; after its Ok the display cell is up to date.
    void openSettingDialog(int row, int col);
    bool filterKey(QObject* watched, QEvent* event);
    enum class ProfileTask { Save, Load };
    void saveProfile();
    void loadProfile();
    void runProfileTask(ProfileTask task, const QString& file);
    // `then` runs once the operator has closed the message (at once without boxes).
    void showText(const QString& text, MessageIcon icon, const QString& caption = {}, std::function<void()> then = {});
    // Help menu and system menu.
    void showInformationDialog();
    void showCertificate();
    void showSmallAbout();
    void connectTester(bool atStartup);
    Language language() const;
    // Expand board > Setting and Edit > DelayCounter: modal dialogs whose tester work
    // runs on the task queue.
    void openExpandDialog();
    void openDelayCounter();
    void openLimitsWindow();
    void prepareDialog(QDialog& dialog);

    CUSBChannel& channel_;
    BarGrid& grid_;
    IDeviceBackend& backend_;
    Station* station_ = nullptr;
    CColorBar* display_ = nullptr;
    CStatusBarEx* status_ = nullptr;
    StationMenus* menus_ = nullptr;
    UpdatePresenter* updates_ = nullptr;
    bool messagesOnStderr_ = false;
    bool closing_ = false;
    bool shutDown_ = false;
    std::function<bool()> closeGuard_;
    std::atomic<bool> expandDialogOpen_{false};
    bool toldInaccessible_ = false;  // task queue only
    int contextRow_ = 0;  // the cell under the last right click
    int contextCol_ = 0;
    TaskQueue tasks_;  // last member: its thread is joined first
};

}  // namespace qm::app
