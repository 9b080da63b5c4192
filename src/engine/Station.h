#pragma once
// The measurement engine behind one window (or behind qmtool): connects to the tester,
// runs one acquisition thread, drives the outputs from the display's verdict and
// carries out the menu commands that talk to the tester.
//
// Threads. Any thread may call the public functions (the window calls them from its
// UI thread and from a task thread); those that join a thread (openAndConnect,
// startConnection, shutdown, waitOneKey) must not be called from the cycle observer.
// The engine runs one session thread per connection: it greets the tester,
// applies the configuration, then polls in the acquisition loop that matches the
// model until it is told to stop. The one-key setting runs on a worker thread of its
// own. Both threads are joined before the Station goes away, so the link object, the
// display data and the view must outlive the Station.
//
// Nothing here blocks the caller for long: removal only raises the stop flag (the
// session thread shows the disconnected look when it ends), and stopping a session
// waits at most for the cycle in progress, whose exchanges are bounded by the link's
// read timeout. Only shutdown() and a new connection join a finished session.
//
// A tester that stops answering (three failed cycles in a row, or no answer while
// connecting) ends the session with the disconnected look. If it never left the bus no
// arrival follows, so while no removal has been seen a reconnect thread opens the
// tester through the last backend again every two seconds and connects as on an
// arrival. testerRemoved(), a new connection and shutdown() stop the attempts; the
// reconnect thread is joined with the others.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "config/Records.h"
#include "display/BarCell.h"
#include "display/BarGrid.h"
#include "engine/RetryTimer.h"
#include "engine/StationView.h"
#include "link/Clock.h"
#include "resources/Texts.h"

namespace qm {

class CUSBChannel;
class IDeviceBackend;
struct OutputResult;

enum class ConnectionState {
    Disconnected,  // no tester, or the last one left / stopped answering
    Inaccessible,  // a tester is present but could not be opened (permissions)
    Connecting,    // the session thread greets the tester and reads its configuration
    Acquiring,     // the acquisition loop runs
    Unrecognised,  // connected, but the device type names no known model: no loop
    Closing,       // the loop was told to stop and the session thread is ending
    // The tester stalled (every active channel read 0): the loop ended and the tester was
    // told to restart. The window keeps its look and the display its last values; the
    // next arrival connects again (a restarting tester leaves the bus and comes back).
    Stalled,
};

const char* toString(ConnectionState state);

// What one acquisition cycle did, for observers such as `qmtool monitor`.
struct CycleReport {
    std::chrono::steady_clock::time_point time;  // end of the cycle
    std::uint64_t cycle = 0;                     // 1 for the first cycle of a session
    int rows = 0;
    int cols = 0;
    // Verdict of each shown cell, row by row (rows × cols entries), from the latest judging.
    std::vector<Verdict> verdicts;
    int failCount = 0;  // the fail count the output stage used for the buzzer byte
    // Output bytes written by the output stage; empty when a byte was not written
    // (the buzzer is left alone while the delay counter holds the LED lines).
    std::optional<std::uint8_t> ledFail;
    std::optional<std::uint8_t> ledPass;
    std::optional<std::uint8_t> buzzer;
    bool held = false;  // the delay counter held the LED lines off in this cycle
    // The stall rule fired in this cycle: the tester was told to restart and the loop
    // ends after it.
    bool stalled = false;
};

class Station {
public:
    Station(CUSBChannel& channel, BarGrid& grid, IStationView& view, IClock& clock);
    ~Station();  // stops and joins the threads (no output writes; see shutdown())
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Start-up and arrival: runs the backend's search (OpenTester) and, when a tester
    // was found, startConnection(). While a session is connecting or acquiring this
    // does nothing and returns true (another HID device arrived; no second loop).
    // No tester: at start-up the disconnected title and grayed menus; returns false.
    bool openAndConnect(IDeviceBackend& backend, bool atStartup);

    // The connection sequence for a tester the link has already opened: the window
    // preparation, then the session thread (greeting, configuration, acquisition).
    // Returns false when a session is already running or the station is closing.
    bool startConnection(bool atStartup);

    // A HID device left: the loops stop after their current cycle and the disconnected
    // look follows (title, status panes, menus grayed, grid 0 × 0), also after a stall
    // (the restarted tester leaves the bus). Does not block.
    void testerRemoved();

    // Closing: stops and joins every thread, then puts the outputs at rest
    // (buzzer, both LED lines, control bytes 5 and 1 cleared, byte 9 set).
    void shutdown();

    ConnectionState state() const { return state_.load(std::memory_order_acquire); }

    // ---- menu commands (caller's thread) ---------------------------------------------
    // Buzzer/LED enable/invert (command ids 32784, 32785, 32795, 32796). Returns false
    // and tells the operator when the tester did not take the change (the flag is then
    // as the tester holds it).
    bool toggleOutputFlag(int commandId);
    // "Enable excess indication" (32778): clears the latches and flips the mode.
    bool toggleExcessIndication();
    // "Clear excess indication" (32782), Enter and Space.
    void clearExcess();
    // Language commands (32807, 32808): store the flag on the tester, then apply the
    // configuration again on this thread. Refused unless acquiring.
    bool switchLanguage(Language language);
    // Whether a menu item carries its check mark (32778, 32784, 32785, 32795, 32796,
    // 32807, 32808), from the link's page-249 snapshot: page 249 as the tester held it
    // at the last read or write of it. Never waits for the link's page lock (the window
    // asks this while a menu opens, while the acquisition holds that lock).
    bool commandChecked(int commandId) const;
    // The interface language of the page-249 snapshot; never waits for the page lock.
    Language language() const;
    // The model the latest configuration step (connection or language switch) read from
    // the tester's device type; Unknown before the first one and for a device type that
    // names no model. The context menu's first item follows it, so the window needs no
    // exchange of its own with the tester.
    Model testerModel() const { return model_.load(std::memory_order_acquire); }

    // One-key setting (32811): takes the live values as the new baselines on a worker
    // thread. A second request while one runs, or a request without an acquiring
    // tester, is refused with a message; returns whether the worker was started.
    bool startOneKeySetting();
    bool oneKeyRunning() const { return oneKeyRunning_.load(std::memory_order_acquire); }
    enum class OneKeyOutcome { None, Completed, Failed, UnknownModel };
    // How the last one-key setting ended (None before the first one ends).
    OneKeyOutcome lastOneKeyOutcome() const { return lastOneKey_.load(std::memory_order_acquire); }
    // Waits for a running one-key setting to end (tools and tests).
    void waitOneKey();
    // Waits until the session thread has ended (tools and tests). True if it ended
    // within `timeout`.
    bool waitSessionEnd(std::chrono::milliseconds timeout);

    // The delay counter's cycle count (kept across connections).
    std::uint64_t cycleCount() const { return cycleCount_.load(std::memory_order_acquire); }

    // Called on the acquisition thread after every cycle. Set it before connecting;
    // the callback may call testerRemoved() but no other Station function.
    void setCycleObserver(std::function<void(const CycleReport&)> observer);

    // The wait between attempts to win back a silent tester (default: real time). Set it
    // before connecting; it must outlive the Station.
    void setRetryTimer(IRetryTimer& timer);
    static constexpr std::chrono::milliseconds kReconnectInterval{2000};

private:
    enum class EndReason { None, Removed, Shutdown, Stall, TesterLost, Unrecognised };

    bool startConnectionLocked(bool atStartup);  // connectMutex_ held
    void sessionMain(bool atStartup);
    bool greet();
    void acquire(Model model);
    void finishSession(EndReason reason);
    void showDisconnectedLook(Language language);
    bool stopRequested() const { return !run_.load(std::memory_order_acquire); }
    void requestStop(EndReason reason);
    void joinSession();
    void oneKeyMain(std::uint64_t generation);
    // Reconnect attempts after the tester stopped answering (see the header comment).
    void armReconnect();
    void disarmReconnect();
    void stopReconnecting();
    void reconnectMain();
    void resyncPage249(const std::array<std::uint8_t, 35>& before);
    void tell(TextId id, MessageIcon icon);
    CycleReport makeReport(std::uint64_t cycle, const OutputResult& outputs) const;

    CUSBChannel& channel_;
    BarGrid& grid_;
    IStationView& view_;
    IClock& clock_;

    // Lock order: connectMutex_, configMutex_, lifeMutex_. The link's locks are taken
    // under connectMutex_ and configMutex_, never under lifeMutex_.
    std::mutex connectMutex_;  // serialises openAndConnect / startConnection / shutdown
    std::mutex configMutex_;   // one ApplyConfiguration (and its view calls) at a time
    std::mutex lifeMutex_;     // guards session_, endReason_ and the session's end
    std::condition_variable sessionEnded_;
    std::thread session_;
    std::mutex oneKeyMutex_;  // guards oneKey_
    std::thread oneKey_;
    std::atomic<ConnectionState> state_{ConnectionState::Disconnected};
    std::atomic<bool> run_{false};
    std::atomic<bool> sessionActive_{false};
    std::atomic<bool> shuttingDown_{false};
    std::atomic<bool> oneKeyRunning_{false};
    std::atomic<bool> progressShown_{false};
    std::atomic<std::uint64_t> generation_{0};  // one per session
    std::atomic<std::uint64_t> cycleCount_{0};
    std::atomic<OneKeyOutcome> lastOneKey_{OneKeyOutcome::None};
    std::atomic<Model> model_{Model::Unknown};
    EndReason endReason_ = EndReason::None;  // guarded by lifeMutex_
    std::function<void(const CycleReport&)> observer_;
    std::atomic<bool> disconnectedLookShown_{false};  // and no connected look since

    // Reconnect thread. reconnectMutex_ is taken last, never held while calling out.
    SteadyRetryTimer ownRetryTimer_;
    IRetryTimer* retryTimer_ = &ownRetryTimer_;
    std::mutex reconnectMutex_;
    std::condition_variable reconnectWake_;
    IDeviceBackend* backend_ = nullptr;  // the last backend a search ran on
    bool reconnectArmed_ = false;
    bool reconnectQuit_ = false;
    std::uint64_t removals_ = 0;  // removals seen; an attempt that raced one is not repeated
    std::thread reconnect_;
};

}  // namespace qm
