#pragma once
// The measurement engine run headless for qmtool commands: the backend, the link, the
// display data and the Station, wired as the window does, with the engine's messages
// as lines on the error stream.
#include <condition_variable>
#include <functional>
#include <ostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/RawDataFile.h"
#include "display/BarGrid.h"
#include "engine/CellSetting.h"
#include "engine/Station.h"
#include "link/CUSBChannel.h"
#include "link/DeviceBackend.h"
#include "tool/ToolCommand.h"

namespace qm::tool {

// What the engine would show in a window, as lines on the error stream.
class ConsoleView final : public NullStationView {
public:
    explicit ConsoleView(std::ostream& err) : err_(err) {}
    void setTitle(const std::string& text) override { say("title: " + text); }
    void showMessage(const std::string& text, MessageIcon) override { say("message: " + text); }

private:
    void say(const std::string& line)
    {
        std::lock_guard lock(mutex_);
        err_ << "qmtool: " << line << "\n" << std::flush;
    }
    std::ostream& err_;
    std::mutex mutex_;
};

// The backend, the link, the display data and the engine, wired as the window does.
struct Engine {
    explicit Engine(Context& ctx) : view(ctx.err) {}
    std::unique_ptr<IDeviceBackend> backend;
    CUSBChannel channel{SystemClock::instance()};
    BarGrid grid;
    ConsoleView view;
    std::unique_ptr<Station> station;
};

// Opens the tester and starts the engine; prints one clear line and returns null when
// there is no tester to run on.
// Device events go to `onDevice` (on the backend's thread); without it the tester's
// removal stops the engine.
std::unique_ptr<Engine> startEngine(Context& ctx, std::function<void(const CycleReport&)> observer,
                                    std::function<void(const DeviceEvent&)> onDevice = {});
// Whether the session has ended (tester gone or stalled, or no known model).
bool sessionOver(const Station& station);
// Stops watching, stops the engine and leaves the outputs at rest.
int stopEngine(Engine& engine);

// The engine on the tester with a cell to work on, its live values recorded cycle by
// cycle once asked for (qmtool record, baseline, limits apply).
class CellSession {
public:
    explicit CellSession(Context& ctx) : ctx_(ctx) {}
    ~CellSession();

    // Starts the engine and waits for the first whole cycle.
    bool start();
    // Chooses the cell to work on; checks it lies on the grid and has live values.
    bool pick(int row, int col);
    bool start(int row, int col) { return start() && pick(row, col); }

    // N rows of live values, the latest on top, all checked, labelled by position: the
    // table the dialog holds after N reads.
    bool record(long count, std::vector<RawDataRow>& rows);

    Engine& engine() { return *engine_; }
    const CellTarget& target() const { return target_; }

private:
    void onCycle();

    Context& ctx_;
    std::unique_ptr<Engine> engine_;
    CellTarget target_;
    Model model_ = Model::Unknown;
    std::mutex mutex_;
    std::condition_variable changed_;
    long cycles_ = 0;
    long recording_ = 0;
    std::vector<Counts> recorded_;
};

}  // namespace qm::tool
