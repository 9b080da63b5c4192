/*
 * Drives one tester's connection life. openAndConnect searches a backend, and
 * startConnectionLocked starts a session thread that prepares the window, greets the tester,
 * applies the configuration, checks the model and runs the acquisition loop until run_ drops.
 * requestStop, testerRemoved and shutdown record why a session stops; in finishSession the first
 * reason kept in endReason_ decides the window's look and the new state. A session that ends
 * because the tester fell silent arms a reconnect thread that reopens the last backend after each
 * retry wait. Menu commands rewrite the page-249 copy under the link's page lock and restore it
 * when the tester refuses the change.
 */
#include "engine/Station.h"

#include "engine/Acquisition.h"
#include "engine/Configuration.h"
#include "engine/EngineParts.h"
#include "engine/Greeting.h"
#include "engine/OneKey.h"
#include "link/CUSBChannel.h"
#include "link/DeviceBackend.h"

namespace qm {
namespace {

using std::chrono::milliseconds;

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kRed{255, 0, 0};

// Consecutive cycles whose exchanges did not happen before the tester counts as lost.
constexpr int kMaxFailedCycles = 3;

// Maps the four output-flag commands to their bit in page 249's flags byte. Any other id gives 0,
// which toggleOutputFlag refuses and commandChecked reads as unchecked.
std::uint8_t outputFlagBit(int commandId)
{
    switch (commandId) {
    case command::BuzzerEnable:
        return layout::global::kBuzzerEnable;
    case command::BuzzerInvert:
        return layout::global::kBuzzerInvert;
    case command::LedEnable:
        return layout::global::kLedEnable;
    case command::LedInvert:
        return layout::global::kLedInvert;
    default:
        return 0;
    }
}

}  // namespace

const char* toString(ConnectionState state)
{
    switch (state) {
    case ConnectionState::Disconnected:
        return "disconnected";
    case ConnectionState::Inaccessible:
        return "inaccessible";
    case ConnectionState::Connecting:
        return "connecting";
    case ConnectionState::Acquiring:
        return "acquiring";
    case ConnectionState::Unrecognised:
        return "unrecognised";
    case ConnectionState::Closing:
        return "closing";
    case ConnectionState::Stalled:
        return "stalled";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

Station::Station(CUSBChannel& channel, BarGrid& grid, IStationView& view, IClock& clock)
    : channel_(channel), grid_(grid), view_(view), clock_(clock)
{
}

// Shutdown is recorded before the joins, so the ending session keeps the window as it is and arms
// no reconnect. The reconnect thread stops first, because an attempt running under connectMutex_
// could otherwise start another session.
Station::~Station()
{
    {
        std::lock_guard life(lifeMutex_);
        shuttingDown_ = true;
        endReason_ = EndReason::Shutdown;
        run_ = false;
    }
    stopReconnecting();
    joinSession();
    waitOneKey();
}

void Station::setRetryTimer(IRetryTimer& timer)
{
    std::lock_guard lock(reconnectMutex_);
    retryTimer_ = &timer;
}

void Station::setCycleObserver(std::function<void(const CycleReport&)> observer)
{
    std::lock_guard life(lifeMutex_);
    observer_ = std::move(observer);
}

// ---- connection -------------------------------------------------------------------------

bool Station::openAndConnect(IDeviceBackend& backend, bool atStartup)
{
    // std::mutex is not recursive, which is why the connection path below calls
    // startConnectionLocked and not startConnection.
    std::lock_guard connect(connectMutex_);
    if (shuttingDown_)
        return false;
    {
        std::lock_guard lock(reconnectMutex_);
        // Recorded before the already-connected check, so a later reconnect attempt searches
        // through the latest backend.
        backend_ = &backend;
    }
    {
        std::lock_guard life(lifeMutex_);
        if (sessionActive_ && run_)
            return true;  // already connected: another HID device arrived
    }
    joinSession();  // a session that is ending must not see the transport change

    // A failed search sets Inaccessible or Disconnected, and only the inaccessible case paints the
    // red status pane.
    if (!channel_.OpenTester(backend)) {
        const bool inaccessible = channel_.testerInaccessible();
        state_ = inaccessible ? ConnectionState::Inaccessible : ConnectionState::Disconnected;
        if (atStartup) {
            view_.setTitle(textFor(language(), TextId::TitleDisconnectedAtStart));
            view_.setTopMenusEnabled(false);
        }
        if (inaccessible)
            view_.setStatusPane(0, StatusPaneLook{textFor(language(), TextId::StatusNoAccess), kWhite, kRed});
        return false;
    }
    // connectMutex_ is already held here.
    return startConnectionLocked(atStartup);
}

bool Station::startConnection(bool atStartup)
{
    std::lock_guard connect(connectMutex_);
    return startConnectionLocked(atStartup);
}

// Precondition: connectMutex_ held. Returns false on shutdown or while a session is still running.
bool Station::startConnectionLocked(bool atStartup)
{
    if (shuttingDown_)
        return false;
    {
        std::lock_guard life(lifeMutex_);
        if (sessionActive_ && run_)
            return false;  // one acquisition thread per tester
    }
    // Joined without lifeMutex_, which the ending thread needs in finishSession.
    joinSession();  // the previous session has ended or ends after its current cycle
    std::lock_guard life(lifeMutex_);
    endReason_ = EndReason::None;
    run_ = true;
    sessionActive_ = true;
    // A new generation tells a one-key worker from the previous session to stop between entries.
    generation_.fetch_add(1, std::memory_order_acq_rel);
    state_ = ConnectionState::Connecting;
    // Started with lifeMutex_ held, so the new thread's first lock of it waits until this setup is
    // complete.
    session_ = std::thread([this, atStartup] { sessionMain(atStartup); });
    return true;
}

// Every early exit goes through finishSession. The reason passed there only counts when no stop
// reason was recorded first.
void Station::sessionMain(bool atStartup)
{
    // The window's preparation. It reads the tester, so it runs here rather than on
    // the caller's (UI) thread; the window sees the same calls in the same order.
    if (!channel_.ReadPage249Copy()) {
        finishSession(EndReason::TesterLost);
        return;
    }
    view_.setTitle(textFor(language(), TextId::TitleConnected));
    // A later silent-tester ending paints the disconnected look again, because a connected look is
    // about to be shown.
    disconnectedLookShown_ = false;
    // The exchange shows the bar once, even when a previous session left the flag set.
    if (!progressShown_.exchange(true))
        view_.setProgressVisible(true);
    if (atStartup)
        view_.setProgressPosition(0);
    else
        view_.setTopMenusEnabled(true);

    if (!greet()) {
        finishSession(EndReason::TesterLost);
        return;
    }
    // A removal or shutdown during the greeting ends here, with the recorded reason taking over
    // from None.
    if (stopRequested()) {
        finishSession(EndReason::None);
        return;
    }
    ConfigurationStep::Outcome outcome;
    {
        // Held so that a language switch's configuration and finishSession's disconnected look
        // never interleave with this one.
        std::lock_guard config(configMutex_);
        ConfigurationStep step({channel_, grid_, view_, clock_}, [this] { return stopRequested(); });
        outcome = step.apply();
        // Stored even when the step did not finish, so testerModel follows the latest attempt.
        model_.store(outcome.model, std::memory_order_release);
    }
    if (outcome.result != StepResult::Done) {
        // Only a silent tester maps to TesterLost and arms a reconnect. A requested stop falls
        // back to the recorded reason.
        finishSession(outcome.result == StepResult::TesterLost ? EndReason::TesterLost : EndReason::None);
        return;
    }
    if (progressShown_.exchange(false))
        view_.setProgressVisible(false);

    Identity identity;
    if (!readIdentity(channel_, identity)) {
        finishSession(EndReason::TesterLost);
        return;
    }
    const Model model = modelOf(identity.deviceType);
    if (model == Model::Unknown) {
        finishSession(EndReason::Unrecognised);
        return;
    }
    {
        std::lock_guard life(lifeMutex_);
        // Skipped after a stop, so the Closing state set by testerRemoved is not overwritten.
        if (run_)
            state_ = ConnectionState::Acquiring;
    }
    acquire(model);
    finishSession(EndReason::None);
}

bool Station::greet()
{
    return greetTester(channel_, clock_);
}

// cycleCount_ outlives sessions. The stall callback only records Stall and clears run_, so the
// loop ends after the current cycle.
void Station::acquire(Model model)
{
    AcquisitionCycle cycle({channel_, grid_, view_, clock_}, cycleCount_,
                           [this] { requestStop(EndReason::Stall); });
    std::function<void(const CycleReport&)> observer;
    {
        std::lock_guard life(lifeMutex_);
        // Copied once under the lock, so the callback runs without lifeMutex_ held and may call
        // testerRemoved.
        observer = observer_;
    }
    int failedInARow = 0;
    std::uint64_t cycles = 0;
    while (!stopRequested()) {
        const auto result = model == Model::Single ? cycle.bridgeCycle() : cycle.expandCycle();
        if (result == AcquisitionCycle::Result::Failed) {
            // Example: Failed, Failed, Failed stops with TesterLost on the third. Failed, Failed,
            // success, Failed does not stop, because a success resets the count to 0.
            if (++failedInARow >= kMaxFailedCycles)
                requestStop(EndReason::TesterLost);
            // The loop condition is checked again, so the stop takes effect before another cycle
            // starts.
            continue;
        }
        failedInARow = 0;
        // Counts only cycles that did not fail; stalled cycles are counted and reported.
        ++cycles;
        if (observer) {
            CycleReport report = makeReport(cycles, cycle.outputs());
            // The stall callback has already cleared run_, so this is the session's last report.
            report.stalled = result == AcquisitionCycle::Result::Stalled;
            observer(report);
        }
    }
}

// Verdicts are copied row by row through BarGrid::storageIndex, giving rows × cols entries (2 × 3
// gives 6).
CycleReport Station::makeReport(std::uint64_t cycle, const OutputResult& outputs) const
{
    CycleReport report;
    report.time = std::chrono::steady_clock::now();
    report.cycle = cycle;
    const BarGrid::Snapshot snap = grid_.snapshot();
    report.rows = snap.rows;
    report.cols = snap.cols;
    for (int r = 0; r < snap.rows; ++r)
        for (int c = 0; c < snap.cols; ++c)
            report.verdicts.push_back(snap.verdicts[static_cast<std::size_t>(BarGrid::storageIndex(r, c))]);
    report.failCount = outputs.failCount;
    report.ledFail = outputs.ledFail;
    report.ledPass = outputs.ledPass;
    report.buzzer = outputs.buzzer;
    report.held = outputs.held;
    return report;
}

// The first reason wins: a Stall followed by TesterLost keeps Stall. run_ is cleared every time.
void Station::requestStop(EndReason reason)
{
    std::lock_guard life(lifeMutex_);
    if (endReason_ == EndReason::None)
        endReason_ = reason;
    run_ = false;
}

void Station::finishSession(EndReason reason)
{
    const Language lang = language();
    std::lock_guard config(configMutex_);  // no connected look may follow the disconnected one
    std::lock_guard life(lifeMutex_);
    // A reason recorded by requestStop, testerRemoved or shutdown outranks the one the session
    // passes.
    const EndReason why = endReason_ != EndReason::None ? endReason_ : reason;
    run_ = false;
    sessionActive_ = false;
    switch (why) {
    case EndReason::Shutdown:
        break;  // shutdown() carries on
    case EndReason::Unrecognised:
        state_ = ConnectionState::Unrecognised;
        break;
    case EndReason::Stall:
        // Title, menus, status bar and the display's last values stay as they are: the
        // operator sees which cell read zeros. The restarted tester's removal and
        // arrival do the rest.
        state_ = ConnectionState::Stalled;
        break;
    case EndReason::None:
    case EndReason::Removed:
        showDisconnectedLook(lang);
        state_ = ConnectionState::Disconnected;
        break;
    case EndReason::TesterLost:
        // A reconnect attempt that met a silent tester changes nothing on the screen.
        if (!disconnectedLookShown_)
            showDisconnectedLook(lang);
        state_ = ConnectionState::Disconnected;
        // Runs under configMutex_ and lifeMutex_; reconnectMutex_ is taken last, as the lock order
        // needs.
        armReconnect();
        break;
    }
    // sessionActive_ was cleared under the same lock, so waitSessionEnd's predicate holds when it
    // wakes.
    sessionEnded_.notify_all();
}

// Pane 0 shows the red disconnected text, pane 1 is hatched, and pane 2 repeats the text in its
// current colours. The grid drops to 0 × 0 and the menus gray out.
void Station::showDisconnectedLook(Language lang)
{
    view_.setTitle(textFor(lang, TextId::TitleDisconnected));
    if (progressShown_.exchange(false))
        view_.setProgressVisible(false);
    const std::string disconnected = textFor(lang, TextId::StatusDisconnected);
    view_.setStatusPane(0, StatusPaneLook{disconnected, kWhite, kRed});
    StatusPaneLook info;
    info.hatched = true;
    view_.setStatusPane(1, info);
    StatusPaneLook product;
    product.text = disconnected;
    product.keepColors = true;
    view_.setStatusPane(2, product);
    grid_.setGrid(0, 0);
    view_.setTopMenusEnabled(false);
    disconnectedLookShown_ = true;
}

void Station::testerRemoved()
{
    // Called before lifeMutex_ is taken; disarmReconnect only takes reconnectMutex_.
    disarmReconnect();  // the tester left: its arrival will bring it back
    const Language lang = language();  // never waits for the page lock (the UI thread calls this)
    std::lock_guard life(lifeMutex_);
    if (shuttingDown_)
        return;
    // A running session only gets the stop; it paints the disconnected look itself in
    // finishSession.
    if (sessionActive_) {
        // A removal outweighs a stall whose session has not ended yet: the tester is gone.
        if (endReason_ == EndReason::None || endReason_ == EndReason::Stall)
            endReason_ = EndReason::Removed;
        run_ = false;
        state_ = ConnectionState::Closing;  // the session shows the disconnected look as it ends
        return;
    }
    // The session has already ended (stalled, unrecognised or never started), so the look is
    // applied here directly.
    showDisconnectedLook(lang);
    state_ = ConnectionState::Disconnected;
}

// The thread is moved out under the lock and joined outside it, so the ending session can still
// take lifeMutex_ in finishSession.
void Station::joinSession()
{
    std::thread finished;
    {
        std::lock_guard life(lifeMutex_);
        finished = std::move(session_);
    }
    if (finished.joinable())
        finished.join();
}

bool Station::waitSessionEnd(milliseconds timeout)
{
    std::unique_lock life(lifeMutex_);
    // Returns at once when no session is active, and the predicate ignores wakes that come before
    // the end.
    return sessionEnded_.wait_for(life, timeout, [this] { return !sessionActive_.load(); });
}

void Station::shutdown()
{
    stopReconnecting();  // before connectMutex_: an attempt in progress needs it to end
    std::lock_guard connect(connectMutex_);
    {
        std::lock_guard life(lifeMutex_);
        // A repeat call runs again only while state_ is still Closing; once the first call has set
        // Disconnected, later calls return here.
        if (shuttingDown_ && state_ != ConnectionState::Closing)
            return;  // already done
        shuttingDown_ = true;
        endReason_ = EndReason::Shutdown;
        run_ = false;
        state_ = ConnectionState::Closing;
    }
    // Both worker threads are joined before the writes, so no cycle or one-key exchange runs
    // alongside them.
    joinSession();
    waitOneKey();
    // The rest state; a write that does not happen means the tester is gone, and the
    // remaining writes would not happen either.
    using namespace layout::output;
    const std::pair<int, std::uint8_t> rest[] = {{kBuzzer, 0}, {kLedFail, 0}, {kControl5, 0},
                                                 {kLedPass, 0}, {kControl1, 0}, {kControl9, 1}};
    // Written in the listed order. The first failed write stops the rest.
    for (const auto& [index, value] : rest)
        if (!channel_.SetOutputByte(index, value))
            break;
    // This is what lets a later shutdown() return early.
    state_ = ConnectionState::Disconnected;
}

// ---- winning back a tester that stopped answering -----------------------------------------

void Station::armReconnect()
{
    {
        std::lock_guard lock(reconnectMutex_);
        // A closing station or an unknown backend arms nothing.
        if (reconnectQuit_ || backend_ == nullptr)
            return;  // closing, or no backend to search again (a transport set by hand)
        reconnectArmed_ = true;
        // One thread serves every attempt. Later arms only wake it.
        if (!reconnect_.joinable())
            reconnect_ = std::thread([this] { reconnectMain(); });
    }
    // Notified after the lock is released, so the woken thread can take reconnectMutex_ at once.
    reconnectWake_.notify_all();
}

void Station::disarmReconnect()
{
    IRetryTimer* timer = nullptr;
    {
        std::lock_guard lock(reconnectMutex_);
        // Bumping the count stops an attempt already past its wait from re-arming after it fails.
        ++removals_;
        // The timer is cancelled only while armed; the thread wakes, finds itself disarmed and
        // goes back to waiting on reconnectWake_.
        timer = reconnectArmed_ ? retryTimer_ : nullptr;
        reconnectArmed_ = false;
    }
    if (timer)
        timer->cancel();
}

// The flag wakes the condition wait, and cancel ends a timer wait. The join happens outside
// reconnectMutex_, because the thread takes that mutex and connectMutex_.
void Station::stopReconnecting()
{
    std::thread running;
    IRetryTimer* timer = nullptr;
    {
        std::lock_guard lock(reconnectMutex_);
        reconnectQuit_ = true;
        reconnectArmed_ = false;
        running = std::move(reconnect_);
        timer = retryTimer_;
    }
    reconnectWake_.notify_all();
    if (running.joinable()) {
        // If the thread is not waiting on the timer right now, the cancel ends its next wait at
        // once, and it then sees reconnectQuit_.
        timer->cancel();
        running.join();
    }
}

void Station::reconnectMain()
{
    for (;;) {
        {
            std::unique_lock lock(reconnectMutex_);
            // Sleeps until an arm or quit, so a disarmed thread does not spin.
            reconnectWake_.wait(lock, [this] { return reconnectQuit_ || reconnectArmed_; });
            if (reconnectQuit_)
                return;
        }
        // Waits outside the lock, so disarmReconnect and stopReconnecting can take it and cancel
        // the wait.
        const bool elapsed = retryTimer_->wait(kReconnectInterval);
        IDeviceBackend* backend = nullptr;
        std::uint64_t removals = 0;
        {
            std::lock_guard lock(reconnectMutex_);
            if (reconnectQuit_)
                return;
            if (!elapsed || !reconnectArmed_)
                continue;  // cut short: look again whether to go on
            // Disarmed before the attempt. A session that fails again while connecting re-arms
            // through finishSession.
            reconnectArmed_ = false;
            backend = backend_;
            removals = removals_;
        }
        // As on an arrival. When the tester answers, a session runs (and arms the
        // next attempt itself if the tester falls silent again while connecting).
        if (openAndConnect(*backend, false))
            continue;
        std::lock_guard lock(reconnectMutex_);
        // Example: removals was 3 when the attempt began. A removal during it raises removals_ to
        // 4, so no new attempt is armed.
        if (!reconnectQuit_ && removals == removals_)
            reconnectArmed_ = true;  // not found (yet), and no removal seen: try again
    }
}

// ---- commands ---------------------------------------------------------------------------

Language Station::language() const
{
    // Read from the snapshot's flags byte, without the page lock.
    return languageOf(channel_.page249Snapshot()[layout::global::kFlags]);
}

void Station::tell(TextId id, MessageIcon icon)
{
    view_.showMessage(textFor(language(), id), icon);
}

// Callers hold the link's page lock while calling this.
void Station::resyncPage249(const Page249Copy& before)
{
    // After a write that did not go through, the copy follows the tester again; if the
    // tester cannot even be read, the copy goes back to what it was.
    if (!channel_.ReadPage249Copy())
        channel_.setPage249Copy(before);
}

bool Station::toggleOutputFlag(int commandId)
{
    const std::uint8_t bit = outputFlagBit(commandId);
    if (bit == 0)
        return false;
    bool ok = false;
    {
        // The flag flips from what the tester held at the last exchange of page 249,
        // which is what the check mark showed when the operator clicked.
        std::lock_guard page(channel_.pageLock());
        // The flip starts from the snapshot rather than a fresh read, so it matches the check mark
        // the operator clicked.
        const Page249Copy before = channel_.page249Snapshot();
        Page249Copy after = before;
        after[layout::global::kFlags] = static_cast<std::uint8_t>(after[layout::global::kFlags] ^ bit);
        channel_.setPage249Copy(after);
        // The masked write changes only `bit` in the tester's flags byte; the whole page is
        // written only when that write succeeds.
        ok = channel_.WriteMaskedByte(layout::kPageGlobal, layout::global::kFlags,
                                      static_cast<std::uint8_t>(after[layout::global::kFlags] & bit), bit) &&
             channel_.WritePage249Copy();
        if (!ok)
            resyncPage249(before);
    }
    // The message is shown after the page lock is released.
    if (!ok)
        tell(TextId::EngineSettingNotStored, MessageIcon::Warning);
    return ok;
}

bool Station::toggleExcessIndication()
{
    // The latches are cleared even when storing the new mode fails.
    grid_.clearExcess();
    int mode = 0;
    bool ok = false;
    {
        std::lock_guard page(channel_.pageLock());
        const Page249Copy before = channel_.page249Copy();
        // Unlike the flag toggle, this reads the page fresh before flipping.
        if (channel_.ReadPage249Copy()) {
            Page249Copy copy = channel_.page249Copy();
            GlobalParameters g = decodeGlobal(copy);
            // Any nonzero value becomes 0, and 0 becomes 1.
            g.guiOverd = g.guiOverd == 0 ? 1 : 0;
            mode = g.guiOverd;
            encodeGlobal(g, copy);
            channel_.setPage249Copy(copy);
            ok = channel_.WritePage249Copy();
        }
        if (!ok)
            resyncPage249(before);
    }
    if (!ok) {
        tell(TextId::EngineSettingNotStored, MessageIcon::Warning);
        return false;
    }
    // The grid changes mode only once the tester has stored the new value.
    grid_.setExcessMode(mode);
    return true;
}

void Station::clearExcess()
{
    grid_.clearExcess();
}

bool Station::commandChecked(int commandId) const
{
    const Page249Copy copy = channel_.page249Snapshot();
    const std::uint8_t flags = copy[layout::global::kFlags];
    switch (commandId) {
    case command::ExcessIndication:
        // Any nonzero byte counts as checked.
        return copy[layout::global::kGuiOverd] != 0;
    case command::LanguageChinese:
        // Chinese is checked whenever the English bit is clear.
        return (flags & layout::global::kEnglishUi) == 0;
    case command::LanguageEnglish:
        return (flags & layout::global::kEnglishUi) != 0;
    default:
        return (flags & outputFlagBit(commandId)) != 0;
    }
}

bool Station::switchLanguage(Language lang)
{
    // A quick refusal before waiting for configMutex_. The check is repeated under the lock,
    // because the session may end while this call waits.
    if (state() != ConnectionState::Acquiring)
        return false;
    std::lock_guard config(configMutex_);
    if (state() != ConnectionState::Acquiring)
        return false;
    bool stored = false;
    {
        std::lock_guard page(channel_.pageLock());
        const Page249Copy before = channel_.page249Copy();
        if (channel_.ReadPage249Copy()) {
            Page249Copy copy = channel_.page249Copy();
            GlobalParameters g = decodeGlobal(copy);
            g.setFlag(layout::global::kEnglishUi, lang == Language::English);
            encodeGlobal(g, copy);
            channel_.setPage249Copy(copy);
            stored = channel_.WritePage249Copy();
        }
        if (!stored)
            resyncPage249(before);
    }
    if (!stored) {
        tell(TextId::EngineSettingNotStored, MessageIcon::Warning);
        return false;
    }
    // Runs on the caller's thread, still under configMutex_, so finishSession's disconnected look
    // cannot come between these view calls.
    ConfigurationStep step({channel_, grid_, view_, clock_}, [this] { return stopRequested(); });
    const ConfigurationStep::Outcome outcome = step.apply();
    model_.store(outcome.model, std::memory_order_release);
    if (outcome.result != StepResult::Done)
        return false;  // the tester stopped answering; the session ends with the disconnected look
    view_.setTitle(textFor(lang, TextId::TitleConnected));
    return true;
}

// ---- one-key setting --------------------------------------------------------------------

bool Station::startOneKeySetting()
{
    // Checked before taking the lock only to give the operator a message. The exchange below
    // decides the race, and its loser returns false without a message.
    if (oneKeyRunning_) {
        tell(TextId::EngineOneKeyBusy, MessageIcon::Information);
        return false;
    }
    if (state() != ConnectionState::Acquiring) {
        tell(TextId::EngineOneKeyNoTester, MessageIcon::Warning);
        return false;
    }
    std::lock_guard guard(oneKeyMutex_);
    if (shuttingDown_ || oneKeyRunning_.exchange(true))
        return false;
    // The previous worker has already cleared oneKeyRunning_, so this join returns at once.
    if (oneKey_.joinable())
        oneKey_.join();  // the previous run has ended; release its thread
    // Captured so the worker stops when a newer session starts, even if run_ is true again.
    const std::uint64_t generation = generation_.load(std::memory_order_acquire);
    oneKey_ = std::thread([this, generation] { oneKeyMain(generation); });
    return true;
}

void Station::oneKeyMain(std::uint64_t generation)
{
    // Stops between entries when the session it started in ends.
    OneKeySetting setting({channel_, grid_, view_, clock_}, [this, generation] {
        return stopRequested() || generation_.load(std::memory_order_acquire) != generation;
    });
    // UnknownModel records its outcome and shows no message.
    switch (setting.run()) {
    case OneKeySetting::Result::Completed:
        lastOneKey_ = OneKeyOutcome::Completed;
        tell(TextId::OneKeyCompleted, MessageIcon::Information);
        break;
    case OneKeySetting::Result::Failed:
        lastOneKey_ = OneKeyOutcome::Failed;
        tell(TextId::EngineOneKeyFailed, MessageIcon::Warning);
        break;
    case OneKeySetting::Result::UnknownModel:
        lastOneKey_ = OneKeyOutcome::UnknownModel;
        break;
    }
    // Cleared after the outcome is stored, so a false oneKeyRunning() means lastOneKeyOutcome()
    // already holds this run's result.
    oneKeyRunning_ = false;
}

void Station::waitOneKey()
{
    std::thread running;
    {
        std::lock_guard guard(oneKeyMutex_);
        // The thread is moved out under the lock and joined outside it, so startOneKeySetting is
        // not held up while the worker ends.
        running = std::move(oneKey_);
    }
    if (running.joinable())
        running.join();
}

}  // namespace qm
