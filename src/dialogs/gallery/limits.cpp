// Renders the limits window to PNG files (English and Chinese) on the virtual tester,
// from a population of 60 good panels with a little spread and two wider channels:
//   qm_limits_gallery OUT_DIR
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/TaskQueue.h"
#include "devices/DeviceFactory.h"
#include "dialogs/CLimitsDlg.h"
#include "engine/Station.h"
#include "link/CUSBChannel.h"
#include "link/DeviceBackend.h"
#include "record/RecordStore.h"

using namespace qm;

namespace {

// Polls `done`, running Qt events for up to 20 ms each round and then sleeping 5 ms, so timers and
// queued signals are delivered while it waits. It returns false once more than `ms` has elapsed.
// With a predicate that is always false it becomes an event-pumping pause of about `ms`.
bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// 60 units of cell (0,0) around the tester's own baselines: a spread of about ±6 counts,
// ±120 on channels 9 and 20 (their limits in force are then not capable); channel 3 closed.
bool writePopulation(const QString& file, const BarCell& cell)
{
    record::RecordStore store;
    QString error;
    if (!store.open(file, false, error))
        return false;
    for (int n = 0; n < 60; ++n) {
        record::UnitRecord u;
        u.serial = "G" + std::to_string(n);
        // The units are stamped one second apart from a fixed start, so each record has its own
        // time.
        u.timeMs = 1796083200000 + 1000 * n;
        u.host = "gallery";
        u.rows = u.cols = 1;
        record::CellRecord c;
        c.verdict = Verdict::Pass;
        std::array<std::uint16_t, kChannels> noise{};
        for (int ch = 0; ch < kChannels; ++ch) {
            const auto i = static_cast<std::size_t>(ch);
            // The remainder lies in 0..12, so `wobble` lies in −6..6. For example, n = 1 and ch =
            // 2 give 37 + 22 = 59, 59 % 13 = 7 and a wobble of 1.
            const int wobble = static_cast<int>((n * 37 + ch * 11) % 13) - 6;
            // Channels 9 and 20 scale the wobble by 20, which gives −120..120 counts.
            const int wide = ch == 9 || ch == 20 ? 20 * wobble : wobble;
            c.values[i] = static_cast<std::uint16_t>(cell.base[i] + wide);
            c.lower[i] = cell.lower[i];
            c.upper[i] = cell.upper[i];
            // Noise cycles through 6..10.
            noise[i] = static_cast<std::uint16_t>(6 + (n + ch) % 5);
        }
        c.noise = noise;
        c.states = cell.state;
        // Channel 3 is masked in every unit, which is what makes it show as closed.
        c.states[3] = kMasked;
        u.cells.push_back(c);
        // A store error stops the whole population, and the caller reports it.
        if (!store.store(u, error))
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: qm_limits_gallery OUT_DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    std::string error;
    auto backend = makeDeviceBackend("sim:single", &error);
    CUSBChannel channel;
    BarGrid grid;
    NullStationView view;
    Station station(channel, grid, view, SystemClock::instance());
    TaskQueue tasks;
    if (!backend || !station.openAndConnect(*backend, true) ||
        !waitFor([&] { return station.state() == ConnectionState::Acquiring && grid.cell(0).value[0] != 0; }, 10000)) {
        std::fprintf(stderr, "no virtual tester\n");
        return 1;
    }
    QTemporaryDir work;
    const QString file = work.filePath(QStringLiteral("good.sqlite"));
    if (!writePopulation(file, grid.cell(0))) {
        std::fprintf(stderr, "the population could not be written\n");
        return 1;
    }
    int status = 0;
    // Each language gets its own dialog, learning from the same population file.
    for (Language language : {Language::English, Language::Chinese}) {
        dialogs::CLimitsDlg::Params p;
        p.channel = &channel;
        p.mainGrid = &grid;
        // The dialog hands its tester work to the TaskQueue rather than running it on the GUI
        // thread.
        p.post = [&tasks](std::function<void()> t) { tasks.post(std::move(t)); };
        p.model = Model::Single;
        p.language = language;
        p.recordFile = file;
        dialogs::CLimitsDlg dlg(std::move(p));
        dlg.resize(1100, 520);
        dlg.show();
        if (!waitFor([&] { return dlg.learned(); }, 20000)) {
            std::fprintf(stderr, "the window learned nothing\n");
            status = 1;
            break;
        }
        // Pumps events for about 200 ms so the learned result is painted before the grab.
        waitFor([] { return false; }, 200);
        const QString name = dir + (language == Language::English ? "/limits-window.png" : "/limits-window-chinese.png");
        if (!dlg.grab().save(name))
            status = 1;
        std::printf("%s\n", qPrintable(name));
    }
    // The task queue is stopped before the station shuts down.
    tasks.stop();
    station.shutdown();
    return status;
}
