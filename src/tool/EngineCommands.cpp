// qmtool commands that run the measurement engine headless: monitor and one-key.
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <functional>
#include <chrono>
#include <deque>
#include <iomanip>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "display/BarGrid.h"
#include "engine/Station.h"
#include "link/CUSBChannel.h"
#include "link/DeviceBackend.h"
#include "sim/SimBackend.h"
#include "tool/EngineSession.h"
#include "tool/ToolCommand.h"
#include "platform/StandardInput.h"
#include "platform/StopSignals.h"

namespace qm::tool {
namespace {

using namespace std::chrono_literals;

// Judges the display data every 5 ms, as the window's display tick does.
class JudgeTicker {
public:
    explicit JudgeTicker(BarGrid& grid)
        : thread_([this, &grid] {
              while (!stop_) {
                  grid.judge();
                  std::this_thread::sleep_for(5ms);
              }
          })
    {
    }
    ~JudgeTicker()
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// On a virtual tester in this process, lines on stdin are its control commands
// ("fault open 3", "fault clear", "unplug", ...), so a fault can be given while the
// engine runs. Polls stdin so that it can be stopped.
class SimControlReader {
public:
    SimControlReader(sim::VirtualTester* tester, std::ostream& err)
    {
        if (!tester)
            return;
        thread_ = std::thread([this, tester, &err] {
            std::string pending;
            while (!stop_) {
                const platform::InputRead got = platform::readStandardInput(std::chrono::milliseconds(50), pending);
                if (got == platform::InputRead::End)
                    return;
                if (got == platform::InputRead::Timeout)
                    continue;
                for (std::size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
                    const std::string line = pending.substr(0, eol);
                    pending.erase(0, eol + 1);
                    if (!line.empty())
                        err << "qmtool: sim: " << tester->control(line) << "\n" << std::flush;
                }
            }
        });
    }
    ~SimControlReader()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

const char* verdictText(Verdict v)
{
    switch (v) {
    case Verdict::Pass:
        return "PASS";
    case Verdict::Fail:
        return "FAIL";
    case Verdict::Load:
        return "LOAD";
    }
    return "?";
}

std::string byteText(const std::optional<std::uint8_t>& b, bool json)
{
    return b ? std::to_string(*b) : (json ? "null" : "-");
}

std::string formatCycle(const CycleReport& r, double seconds, bool json)
{
    std::ostringstream os;
    os << std::fixed << std::setprecision(3);
    if (json) {
        os << "{\"t\":" << seconds << ",\"cycle\":" << r.cycle << ",\"rows\":" << r.rows << ",\"cols\":" << r.cols
           << ",\"verdicts\":[";
        for (std::size_t i = 0; i < r.verdicts.size(); ++i)
            os << (i ? "," : "") << '"' << verdictText(r.verdicts[i]) << '"';
        os << "],\"failCount\":" << r.failCount << ",\"ledFail\":" << byteText(r.ledFail, true)
           << ",\"ledPass\":" << byteText(r.ledPass, true) << ",\"buzzer\":" << byteText(r.buzzer, true)
           << ",\"held\":" << (r.held ? "true" : "false") << "}";
        return os.str();
    }
    os << "t=" << seconds << " cycle=" << r.cycle << " cells=";
    for (std::size_t i = 0; i < r.verdicts.size(); ++i) {
        if (i > 0)
            os << (r.cols > 0 && i % static_cast<std::size_t>(r.cols) == 0 ? "/" : ",");
        os << verdictText(r.verdicts[i]);
    }
    os << " failCount=" << r.failCount << " ledFail=" << byteText(r.ledFail, false)
       << " ledPass=" << byteText(r.ledPass, false) << " buzzer=" << byteText(r.buzzer, false)
       << (r.held ? " held" : "");
    return os.str();
}

std::optional<double> parseSeconds(const std::string& text)
{
    double value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || !(value > 0) || value > 1e6)
        return std::nullopt;
    return value;
}

// A tester event as its own line, in the format of the cycle lines.
std::string formatEvent(const char* event, double seconds, bool json)
{
    std::ostringstream os;
    os << std::fixed << std::setprecision(3);
    if (json)
        os << "{\"t\":" << seconds << ",\"event\":\"" << event << "\"}";
    else
        os << "t=" << seconds << " event=" << event;
    return os.str();
}

// Device events from the backend's thread, handled on the monitor's own thread.
class DeviceEventQueue {
public:
    void push(const DeviceEvent& e)
    {
        std::lock_guard lock(mutex_);
        events_.push_back(e);
    }
    std::deque<DeviceEvent> take()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(events_, {});
    }

private:
    std::mutex mutex_;
    std::deque<DeviceEvent> events_;
};

// Follows the tester as the station's window does: a stall ends the loop (the tester
// restarts), a removal stops it, an arrival connects again. Each of these is a line of
// its own between the cycle lines. `--once` ends at the first stall or removal (or when
// the tester stops answering) instead, with exit status 1.
int monitor(Context& ctx)
{
    std::optional<double> seconds;
    bool json = false;
    bool once = false;
    for (std::size_t i = 0; i < ctx.args.size(); ++i) {
        const std::string& a = ctx.args[i];
        if (a == "--json") {
            json = true;
        } else if (a == "--once") {
            once = true;
        } else if (a == "--seconds" && i + 1 < ctx.args.size()) {
            seconds = parseSeconds(ctx.args[++i]);
            if (!seconds)
                return usageError(ctx, "--seconds takes a positive number, not '" + ctx.args[i] + "'");
        } else {
            return usageError(ctx, "unknown or incomplete argument '" + a + "'");
        }
    }

    const auto start = std::chrono::steady_clock::now();
    const auto since = [start](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double>(t - start).count();
    };
    std::mutex outMutex;  // cycle lines come from the acquisition thread, events from here
    std::ostream& out = ctx.out;
    const auto print = [&out, &outMutex](const std::string& line) {
        std::lock_guard lock(outMutex);
        out << line << "\n" << std::flush;
    };
    std::atomic<bool> stalled{false};
    DeviceEventQueue deviceEvents;
    auto engine = startEngine(
        ctx,
        [&](const CycleReport& r) {
            print(formatCycle(r, since(r.time), json));
            if (r.stalled) {
                print(formatEvent("stall", since(r.time), json));
                stalled = true;
            }
        },
        [&deviceEvents](const DeviceEvent& e) { deviceEvents.push(e); });
    if (!engine)
        return kExitFailure;
    JudgeTicker judge(engine->grid);
    SimControlReader control(sim::virtualTesterOf(*engine->backend), ctx.err);
    Station& station = *engine->station;

    // Ctrl+C and SIGTERM (timeout, a line controller) end the run cleanly.
    const platform::StopSignals stopSignals;
    const auto deadline = seconds ? start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                std::chrono::duration<double>(*seconds))
                                  : std::chrono::steady_clock::time_point::max();
    std::string failure;
    while (!stopSignals.requested() && std::chrono::steady_clock::now() < deadline && failure.empty()) {
        for (const DeviceEvent& e : deviceEvents.take()) {
            if (e.kind == DeviceEvent::Kind::Removal) {
                if (!e.isTester)
                    continue;  // a mouse or keyboard
                // The cycle in progress ends first (with its stall line, when the stall
                // restart made the tester leave), so the lines keep the order of events.
                station.testerRemoved();
                (void)station.waitSessionEnd(5s);
                print(formatEvent("removal", since(std::chrono::steady_clock::now()), json));
                if (once)
                    failure = "the tester left or stopped answering";
            } else if (!once) {
                if (e.isTester)
                    print(formatEvent("arrival", since(std::chrono::steady_clock::now()), json));
                // Any HID arrival may be the tester coming back, as in the window.
                (void)station.openAndConnect(*engine->backend, false);
            }
        }
        const ConnectionState now = station.state();
        if (once && now == ConnectionState::Disconnected && failure.empty())
            failure = "the tester left or stopped answering";
        if (once && stalled && failure.empty())
            failure = "the tester stalled (every active channel read 0) and was told to restart";
        if (now == ConnectionState::Unrecognised)
            failure = "the tester's device type names no known model; nothing to measure";
        if (failure.empty())
            std::this_thread::sleep_for(20ms);
    }

    stopEngine(*engine);
    if (!failure.empty())
        return fail(ctx, failure);
    return 0;
}

int oneKey(Context& ctx)
{
    if (!ctx.args.empty())
        return usageError(ctx, "one-key takes no arguments");
    std::mutex m;
    std::condition_variable cv;
    std::uint64_t cycles = 0;
    Engine* enginePtr = nullptr;
    auto engine = startEngine(ctx, [&](const CycleReport&) {
        std::lock_guard lock(m);
        ++cycles;
        cv.notify_all();
    });
    if (!engine)
        return kExitFailure;
    enginePtr = engine.get();
    JudgeTicker judge(engine->grid);
    {
        // Live values first: a few whole cycles after the connection.
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, 30s, [&] { return cycles >= 3 || sessionOver(*enginePtr->station); }) ||
            cycles < 3) {
            lock.unlock();
            stopEngine(*engine);
            return fail(ctx, "the tester delivered no measurements; nothing was set");
        }
    }
    if (!engine->station->startOneKeySetting()) {
        stopEngine(*engine);
        return kExitFailure;  // the engine has told why
    }
    engine->station->waitOneKey();
    const Station::OneKeyOutcome outcome = engine->station->lastOneKeyOutcome();
    stopEngine(*engine);
    if (outcome == Station::OneKeyOutcome::UnknownModel)
        return fail(ctx, "the tester's device type names no known model; nothing was set");
    return outcome == Station::OneKeyOutcome::Completed ? 0 : kExitFailure;
}

}  // namespace

void addEngineCommands(CommandList& commands)
{
    commands.push_back({"monitor", "monitor [--seconds N] [--json] [--once]",
                        "run the engine headless: one line per cycle with each cell's verdict, failCount and the "
                        "output bytes written, and one line per stall, removal and arrival of the tester, until "
                        "--seconds or Ctrl-C (--once: end at the first stall or removal, exit 1); on a virtual "
                        "tester, stdin lines are its control commands",
                        monitor});
    commands.push_back({"one-key", "one-key",
                        "take the live values as the new baselines and limits (one-key setting)", oneKey});
}

}  // namespace qm::tool
