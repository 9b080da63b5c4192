#pragma once
// The quick recovery tool, shown before the main window when the program is started
// with "recover": a set-up list (one to one, one to two ... one to eight) and a switch
// button. It owns a link of its own and a worker thread; finding the tester, the
// greeting (the preparation) and the switch run on the worker, so the window never
// freezes. Connected or not shows in the title and in whether the controls are usable.
//
// Threads. deviceEvent() may be called from any thread; everything else on the UI
// thread. The destructor lets the running task finish, joins the worker, then
// releases the link. Only the tester's own removal disables the controls (a mouse
// leaving does not); every such removal turns the title to "Disconnected" after the
// removal pause (2 s), unless the tester is connected again by then. An arrival while
// the search, the preparation or a switch runs is kept and handled when it ends.
// A failed page-249 read or preparation is told and leaves the tool disconnected
// (the controls stay off until the tester arrives again). Closing the tool while a
// switch runs waits, with the title saying so, and shows the outcome first.
// The tester's fixed texts stay as they are; the tool's other messages follow the
// tester's interface language.
#include <QDialog>

#include <chrono>
#include <cstdint>
#include <memory>

#include "dialogs/DialogSupport.h"
#include "link/DeviceBackend.h"

class QComboBox;
class QPushButton;

namespace qm {
class CUSBChannel;
class IClock;
class TaskQueue;
}  // namespace qm

namespace qm::dialogs {

class CRecoverTools : public QDialog {
    Q_OBJECT
public:
    CRecoverTools(IDeviceBackend& backend, IClock& clock, QWidget* parent = nullptr);
    ~CRecoverTools() override;

    // Messages are acknowledged before the tool goes on (a modal box by default).
    void setMessageSink(MessageSink sink) { messages_ = std::move(sink); }
    void setRemovalPause(std::chrono::milliseconds pause) { removalPause_ = pause; }

    // Opening: searches the tester and, when found, prepares it.
    void start();
    // A device arrived or left (any thread).
    void deviceEvent(const DeviceEvent& event);

    QComboBox& setupList() { return *setups_; }
    QPushButton& switchButton() { return *switch_; }
    bool busy() const { return busy_; }

public slots:
    void switchSetup();
    void reject() override;  // the close box: waits for running tester work

signals:
    // The tester was searched (found or not), prepared, or a switch ended.
    void idle();

private:
    void openTester();
    void setControlsEnabled(bool on);
    void showConnected(std::uint8_t globalFlags);
    void notConnected(TextId why);
    // The work ended: a kept arrival or close request is acted on now.
    void workEnded();
    void tell(TextId id);

    IDeviceBackend& backend_;
    IClock& clock_;
    MessageSink messages_;
    QComboBox* setups_ = nullptr;
    QPushButton* switch_ = nullptr;
    std::chrono::milliseconds removalPause_{2000};
    bool connected_ = false;
    bool busy_ = false;
    bool arrivalWaiting_ = false;  // an arrival came while busy
    bool closeWaiting_ = false;    // the close box was pressed while busy
    Language language_ = Language::Chinese;
    std::unique_ptr<CUSBChannel> link_;
    std::unique_ptr<TaskQueue> tasks_;  // after link_: destroyed (joined) first
};

}  // namespace qm::dialogs
