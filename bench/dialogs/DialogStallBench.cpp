// The longest stall of the event loop per dialog action, offscreen, on the virtual
// tester (multi-board model) while the acquisition loop runs. A 2 ms timer ticks
// throughout; a tick's lateness is how long the loop could not run. "stall_ms" is the
// longest lateness seen from the action's start until it finished (dialog idle,
// window shown), over every iteration; the time reported is the action's wall time.
// The "/busy:1" runs keep twice as many spinning threads as there are cores.
//
//   QT_QPA_PLATFORM=offscreen build/release/bench/dialogs/qm_dialog_stall_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "camera/CameraCatalog.h"
#include "camera/CameraWindows.h"
#include "devices/DeviceFactory.h"
#include "dialogs/CDelayCounterDlg.h"
#include "dialogs/CExpandDlg.h"
#include "dialogs/CSettingDlg.h"
#include "engine/Station.h"
#include "engine/StationView.h"
#include "engine/TaskQueue.h"
#include "link/CUSBChannel.h"
#include "link/Clock.h"
#include "link/DeviceBackend.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

// Ticks every 2 ms and keeps the longest lateness since the last reset.
class StallProbe {
public:
    StallProbe()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            maxLateNs_ = std::max(maxLateNs_, now - last_ - kIntervalNs);
            last_ = now;
        });
        clock_.start();
        last_ = clock_.nsecsElapsed();
        timer_.start(2);
    }
    void reset()
    {
        maxLateNs_ = 0;
        last_ = clock_.nsecsElapsed();
    }
    double maxStallMs() const { return static_cast<double>(maxLateNs_) / 1e6; }

private:
    static constexpr qint64 kIntervalNs = 2'000'000;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 maxLateNs_ = 0;
};

// Runs the event loop until `done` holds (at most 20 s).
void runUntil(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The station around the dialogs: link, display data, the acquisition loop, the
// window's task queue.
struct Station {
    Station()
    {
        std::string error;
        backend = makeDeviceBackend("sim:multi", &error);
        if (!backend || !channel.OpenTester(*backend))
            return;
        engine = std::make_unique<qm::Station>(channel, grid, view, SystemClock::instance());
        if (!engine->startConnection(true))
            return;
        runUntil([this] { return engine->state() == ConnectionState::Acquiring; });
        ok = engine->state() == ConnectionState::Acquiring;
    }
    ~Station()
    {
        tasks.stop();
        if (engine)
            engine->shutdown();
    }
    dialogs::TaskRunner runner()
    {
        return [this](std::function<void()> t) { tasks.post(std::move(t)); };
    }

    std::unique_ptr<IDeviceBackend> backend;
    CUSBChannel channel{SystemClock::instance()};
    BarGrid grid;
    NullStationView view;
    std::unique_ptr<qm::Station> engine;
    TaskQueue tasks;
    bool ok = false;
};

Station& station()
{
    static Station s;
    return s;
}

StallProbe& probe()
{
    static StallProbe p;
    return p;
}

// Keeps every core busy while it lives (the "/busy:1" runs).
class BusyCores {
public:
    explicit BusyCores(bool on)
    {
        if (!on)
            return;
        const unsigned n = 2 * std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i)
            threads_.emplace_back([this] {
                volatile unsigned long long x = 0;
                while (!stop_.load(std::memory_order_relaxed))
                    x = x + 1;
            });
    }
    ~BusyCores()
    {
        stop_ = true;
        for (std::thread& t : threads_)
            t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// One measured action: `act` runs on the UI thread and returns the condition that
// says it has finished; `after` tidies up outside the measurement.
using Action = std::function<std::function<bool()>()>;

void measure(benchmark::State& state, const Action& act, const std::function<void()>& after = {})
{
    if (!station().ok) {
        state.SkipWithError("the virtual tester did not connect");
        return;
    }
    BusyCores busy(state.range(0) != 0);
    double worst = 0;
    for (auto _ : state) {
        settle(20);
        probe().reset();
        QElapsedTimer wall;
        wall.start();
        const std::function<bool()> done = act();
        runUntil(done);
        settle(10);  // a stall right at the end still shows in the next tick
        state.SetIterationTime(static_cast<double>(wall.nsecsElapsed()) / 1e9);
        worst = std::max(worst, probe().maxStallMs());
        if (after)
            after();
    }
    state.counters["stall_ms"] = worst;
}

dialogs::MessageSink quiet()
{
    return [](QWidget*, const QString&) {};
}

// The floor: the event loop with nothing to do for 300 ms (the scheduler's own lateness).
void NoAction(benchmark::State& state)
{
    measure(state, [] {
        auto t = std::make_shared<QElapsedTimer>();
        t->start();
        return std::function<bool()>([t] { return t->elapsed() >= 300; });
    });
}

// ---- expand board dialog ----------------------------------------------------------------

std::unique_ptr<dialogs::CExpandDlg> openExpand()
{
    auto d = std::make_unique<dialogs::CExpandDlg>(station().channel, station().runner());
    d->setMessageSink(quiet());
    d->show();
    return d;
}

void ExpandOpen(benchmark::State& state)
{
    std::unique_ptr<dialogs::CExpandDlg> d;
    measure(state, [&] {
        d = openExpand();
        return std::function<bool()>([&] { return !d->busy(); });
    }, [&] { d.reset(); });
}

void ExpandAction(benchmark::State& state, void (dialogs::CExpandDlg::*action)())
{
    auto d = openExpand();
    runUntil([&] { return !d->busy(); });
    measure(state, [&] {
        (d.get()->*action)();
        return std::function<bool()>([&] { return !d->busy(); });
    });
}

void ExpandSaveApply(benchmark::State& state) { ExpandAction(state, &dialogs::CExpandDlg::saveAndApplyGrid); }
void ExpandReadTable(benchmark::State& state) { ExpandAction(state, &dialogs::CExpandDlg::readTable); }
void ExpandSaveTable(benchmark::State& state) { ExpandAction(state, &dialogs::CExpandDlg::saveTable); }

void ExpandOk(benchmark::State& state)
{
    std::unique_ptr<dialogs::CExpandDlg> d;
    measure(state, [&] {
        d = openExpand();
        runUntil([&] { return !d->busy(); });
        probe().reset();  // the OK alone
        d->accept();
        return std::function<bool()>([&] { return !d->busy(); });
    }, [&] { d.reset(); });
}

// ---- delay counter dialog -----------------------------------------------------------------

void DelayOpenOk(benchmark::State& state)
{
    std::unique_ptr<dialogs::CDelayCounterDlg> d;
    measure(state, [&] {
        d = std::make_unique<dialogs::CDelayCounterDlg>(station().channel, station().runner());
        d->setMessageSink(quiet());
        d->show();
        runUntil([&] { return !d->busy(); });
        d->accept();
        return std::function<bool()>([&] { return !d->busy(); });
    }, [&] { d.reset(); });
}

// ---- baseline setting dialog --------------------------------------------------------------

void SettingOpenOk(benchmark::State& state)
{
    std::unique_ptr<dialogs::CSettingDlg> d;
    measure(state, [&] {
        dialogs::CSettingDlg::Params p;
        p.channel = &station().channel;
        p.mainGrid = &station().grid;
        p.post = station().runner();
        p.model = Model::Multi;
        p.row = 1;
        p.col = 2;
        d = std::make_unique<dialogs::CSettingDlg>(std::move(p));
        d->setMessageSink([](const QString&) {});
        d->show();
        runUntil([&] { return d->loaded(); });
        d->accept();
        return std::function<bool()>([&] { return !d->busy(); });
    }, [&] { d.reset(); });
}

// ---- message box and camera window -------------------------------------------------------

void MessageBoxOpen(benchmark::State& state)
{
    std::unique_ptr<QMessageBox> box;
    measure(state, [&] {
        box = std::make_unique<QMessageBox>(QMessageBox::Information, QString(), QStringLiteral("Message"),
                                            QMessageBox::Ok);
        box->open();
        return std::function<bool()>([&] { return box->isVisible(); });
    }, [&] { box.reset(); });
}

void CameraWindowOpen(benchmark::State& state)
{
    static camera::CameraWindows* windows = [] {
        auto* w = new camera::CameraWindows(std::make_unique<camera::CameraCatalog>(true),
                                            camera::SnapshotStore(QDir::tempPath(), QDir::tempPath()));
        w->setMessagesOnStderr(true);
        w->prepareInBackground();  // as the station does at start-up
        return w;
    }();
    measure(state, [&] {
        auto opened = std::make_shared<bool>(false);
        auto c = std::make_shared<QMetaObject::Connection>();
        *c = QObject::connect(windows, &camera::CameraWindows::windowOpened, [opened, c] {
            *opened = true;
            QObject::disconnect(*c);
        });
        windows->openWindow(Language::English);
        return std::function<bool()>([opened] { return *opened; });
    }, [&] { windows->closeAll(); settle(50); });
}

#define QM_STALL_BENCH(fn) BENCHMARK(fn)->ArgName("busy")->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond)

QM_STALL_BENCH(NoAction);
QM_STALL_BENCH(CameraWindowOpen);
QM_STALL_BENCH(MessageBoxOpen);
QM_STALL_BENCH(ExpandOpen);
QM_STALL_BENCH(ExpandReadTable);
QM_STALL_BENCH(ExpandSaveApply);
QM_STALL_BENCH(ExpandSaveTable);
QM_STALL_BENCH(ExpandOk);
QM_STALL_BENCH(DelayOpenOk);
QM_STALL_BENCH(SettingOpenOk);

}  // namespace
}  // namespace qm

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    qm::probe();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
