/*
 * Runs a small recovery window that owns its own tester channel and task queue. It opens the
 * tester when started or when a device arrives, prepares it, and lets the user switch it to one of
 * the listed set-ups. Every tester exchange is posted to tasks_ and completed through runThen.
 * busy_ marks running work and connected_ marks a prepared tester. workEnded re-enables the
 * controls and carries out a close or arrival that came in while busy. Device events are queued
 * onto the window's thread before they touch this state.
 */
#include "dialogs/CRecoverTools.h"

#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "engine/TaskQueue.h"
#include "config/ExpandGrid.h"
#include "dialogs/RecoverySwitch.h"
#include "link/CUSBChannel.h"

namespace qm::dialogs {
namespace {

// Combo index i offers the set-up for i + 1 cells; both switchSetup and the preselection rely on
// this order.
constexpr TextId kSetups[kRecoveryMaxCells] = {
    TextId::RecoverSetup1, TextId::RecoverSetup2, TextId::RecoverSetup3, TextId::RecoverSetup4,
    TextId::RecoverSetup5, TextId::RecoverSetup6, TextId::RecoverSetup7, TextId::RecoverSetup8,
};

// The open task's result: whether the tester was found, whether page 249 was read, and, if it was,
// its global flags byte.
struct Found {
    bool found = false;
    bool read249 = false;
    std::uint8_t flags = 0;
};

}  // namespace

CRecoverTools::CRecoverTools(IDeviceBackend& backend, IClock& clock, QWidget* parent)
    : QDialog(parent),
      backend_(backend),
      clock_(clock),
      messages_([](QWidget* owner, const QString& text) {
          // The default sink shows a modal box without icon or title; exec blocks until the box is
          // dismissed.
          QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, owner);
          box.exec();
      }),
      link_(std::make_unique<CUSBChannel>(clock)),
      tasks_(std::make_unique<TaskQueue>())
{
    setWindowTitle(sameInBothLanguages(TextId::RecoverTitle));
    setFixedSize(du(0, 0, 182, 24).size());
    setups_ = new QComboBox(this);
    setups_->setGeometry(du(6, 6, 114, 14));
    for (TextId id : kSetups)
        setups_->addItem(sameInBothLanguages(id));
    // No set-up is chosen until a preparation preselects one, so Switch does nothing before then.
    setups_->setCurrentIndex(-1);
    switch_ = new QPushButton(sameInBothLanguages(TextId::RecoverSwitchButton), this);
    switch_->setGeometry(du(126, 6, 50, 14));
    connect(switch_, &QPushButton::clicked, this, &CRecoverTools::switchSetup);
    setControlsEnabled(false);
}

CRecoverTools::~CRecoverTools()
{
    tasks_->stop();  // the running task ends; nothing touches the link after this
}

void CRecoverTools::setControlsEnabled(bool on)
{
    setups_->setEnabled(on);
    switch_->setEnabled(on);
}

void CRecoverTools::tell(TextId id)
{
    // The tester's fixed texts are Chinese in both languages; the tool's own follow it.
    const bool fixed = id == TextId::RecoverNoticeSingle || id == TextId::RecoverNoticeMulti ||
                       id == TextId::RecoverSucceeded || id == TextId::RecoverFailed;
    messages_(this, qtext(fixed ? Language::Chinese : language_, id));
}

void CRecoverTools::start()
{
    openTester();
}

void CRecoverTools::showConnected(std::uint8_t globalFlags)
{
    language_ = languageOf(globalFlags);
    setWindowTitle(qtext(language_, TextId::TitleConnected));
}

void CRecoverTools::notConnected(TextId why)
{
    connected_ = false;
    setControlsEnabled(false);
    setWindowTitle(qtext(language_, TextId::TitleDisconnected));
    CUSBChannel* link = link_.get();
    tasks_->post([link] { link->CloseTester(); });  // the next arrival opens it anew
    tell(why);
}

void CRecoverTools::workEnded()
{
    busy_ = false;
    setControlsEnabled(connected_);
    emit idle();
    // A close requested while busy is carried out here, after the work's outcome was shown; any
    // pending arrival is then dropped.
    if (closeWaiting_) {
        QDialog::reject();
        return;
    }
    // An arrival seen while busy opens the tester now, unless it is already connected.
    if (arrivalWaiting_) {
        arrivalWaiting_ = false;
        if (!connected_)
            openTester();
    }
}

void CRecoverTools::openTester()
{
    busy_ = true;
    arrivalWaiting_ = false;
    setControlsEnabled(false);
    CUSBChannel* link = link_.get();
    IDeviceBackend* backend = &backend_;
    IClock* clock = &clock_;
    const auto post = [this](std::function<void()> task) { tasks_->post(std::move(task)); };
    runThen<Found>(
        post, this,
        [link, backend] {
            Found f;
            f.found = link->OpenTester(*backend);
            // The flags are taken only from a page 249 copy that was read successfully; otherwise
            // the tester counts as found but silent.
            if (f.found && link->ReadPage249Copy()) {
                f.read249 = true;
                f.flags = link->page249Copy()[layout::global::kFlags];
            }
            return f;
        },
        [this, link, clock, post](Found f) {
            // A tester missing at start is shown in the title only, without a message.
            if (!f.found) {
                connected_ = false;
                setWindowTitle(qtext(language_, TextId::TitleDisconnectedAtStart));
                workEnded();
                return;
            }
            if (!f.read249) {
                // Found but silent: its settings are unknown, so nothing is offered.
                notConnected(TextId::RecoverPrepareFailed);
                workEnded();
                return;
            }
            connected_ = true;
            showConnected(f.flags);
            // The preparation: the greeting, then the stored set-up preselected.
            runThen<bool>(
                post, this, [link, clock] { return RecoverySwitch(*link, *clock).prepare(); },
                [this, link](bool prepared) {
                    if (!prepared) {
                        if (connected_) {  // not already told by a removal
                            // A preparation cut short by an unplug fails before the
                            // removal and the new arrival reach this window: tell the
                            // failure only when the tester has not come back meanwhile.
                            connected_ = false;
                            setControlsEnabled(false);
                            // The failure message waits removalPause_. If a removal and a new
                            // arrival follow, openTester runs again, and busy_ or connected_ then
                            // suppresses this message.
                            QTimer::singleShot(removalPause_, this, [this] {
                                if (!connected_ && !busy_)
                                    notConnected(TextId::RecoverPrepareFailed);
                            });
                        }
                    } else {
                        const int cols = decodeGlobal(link->page249Copy()).expandBoardCol;
                        // The stored column count preselects its set-up, so 3 columns selects
                        // index 2. A count outside 1..kRecoveryMaxCells selects nothing.
                        setups_->setCurrentIndex(cols >= 1 && cols <= kRecoveryMaxCells ? cols - 1 : -1);
                    }
                    workEnded();
                });
        });
}

void CRecoverTools::deviceEvent(const DeviceEvent& event)
{
    // Device events may come from another thread. The queued call handles them later on this
    // object's thread, so the flags are only touched there.
    QMetaObject::invokeMethod(
        this,
        [this, event] {
            if (event.kind == DeviceEvent::Kind::Arrival) {
                if (busy_)
                    arrivalWaiting_ = true;  // handled when the running work ends
                else if (!connected_)
                    openTester();
                return;
            }
            if (!event.isTester)
                return;  // a mouse or keyboard left; the tester is still there
            // On tester removal, the controls go off at once and the link is closed on the queue.
            // The disconnected title waits removalPause_, so a quick reconnect does not show it.
            connected_ = false;
            setControlsEnabled(false);
            CUSBChannel* link = link_.get();
            tasks_->post([link] { link->CloseTester(); });
            // The title follows after the pause, unless the tester is connected again by then.
            QTimer::singleShot(removalPause_, this, [this] {
                if (!connected_)
                    setWindowTitle(qtext(language_, TextId::TitleDisconnected));
            });
        },
        Qt::QueuedConnection);
}

void CRecoverTools::reject()
{
    if (busy_) {
        // The switch (or the preparation) finishes first and its outcome is shown.
        closeWaiting_ = true;
        setWindowTitle(qtext(language_, TextId::RecoverFinishing));
        return;
    }
    QDialog::reject();
}

void CRecoverTools::switchSetup()
{
    const int item = setups_->currentIndex();
    // Switching needs a chosen set-up, a prepared tester and no running work.
    if (item < 0 || !connected_ || busy_)
        return;
    const int cells = item + 1;
    // The notice for the chosen cell count is shown before the switch starts; with the default
    // sink it blocks until dismissed.
    tell(RecoverySwitch::notice(cells));
    busy_ = true;
    setControlsEnabled(false);
    CUSBChannel* link = link_.get();
    IClock* clock = &clock_;
    runThen<SwitchOutcome>(
        [this](std::function<void()> task) { tasks_->post(std::move(task)); }, this,
        [link, clock, cells] { return RecoverySwitch(*link, *clock).run(cells); },
        [this](SwitchOutcome outcome) {
            // The outcome is shown before workEnded, so a close that waits for this switch happens
            // only after the message.
            tell(RecoverySwitch::outcomeText(outcome));
            workEnded();
        });
}

}  // namespace qm::dialogs
