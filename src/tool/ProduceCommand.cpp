// qmtool produce: the station's recording without a window, for automatic handlers
// and load tests. The acquisition loop runs headless; every serial line read arms the
// recorder, which stores the unit once its verdicts have settled (the station's rule),
// on the server or, while it is away, in the outbox.
#include <QCoreApplication>
#include <QString>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "record/Recorder.h"
#include "record/ResultText.h"
#include "tool/EngineSession.h"
#include "tool/ToolCommand.h"

namespace qm::tool {

namespace {

using namespace std::chrono_literals;

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void onStop(int)
{
    stopRequested = 1;
}

// Lines of a file, or of standard input read without blocking past a stop request.
class SerialSource {
public:
    explicit SerialSource(const std::string& path)
    {
        if (path != "-")
            file_ = std::make_unique<std::ifstream>(path);
    }
    bool good() const { return !file_ || file_->is_open(); }
    // The next line (without CR/LF), or nothing at the end of the input or on a stop.
    std::optional<std::string> next()
    {
        if (file_) {
            std::string line;
            if (stopRequested || !std::getline(*file_, line))
                return std::nullopt;
            return trimEnd(line);
        }
        for (;;) {
            if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return trimEnd(line);
            }
            if (ended_ || stopRequested) {
                if (buffer_.empty() || stopRequested)
                    return std::nullopt;
                std::string line;
                line.swap(buffer_);
                return trimEnd(line);
            }
            pollfd fd{STDIN_FILENO, POLLIN, 0};
            if (::poll(&fd, 1, 100) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n <= 0)
                ended_ = true;
            else
                buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    static std::string trimEnd(std::string line)
    {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        return line;
    }
    std::unique_ptr<std::ifstream> file_;
    std::string buffer_;
    bool ended_ = false;
};

// The recorder's events for the command's thread: units done, the outbox count.
class UnitEvents {
public:
    void push(const record::RecorderEvent& e)
    {
        std::lock_guard lock(mutex_);
        if (e.kind == record::RecorderEvent::Kind::Stats)
            waiting_ = e.waiting;
        else
            events_.push_back(e);
        changed_.notify_all();
    }
    std::optional<record::RecorderEvent> take(std::chrono::milliseconds within)
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, within, [this] { return !events_.empty(); });
        if (events_.empty())
            return std::nullopt;
        auto e = events_.front();
        events_.erase(events_.begin());
        return e;
    }
    int waiting()
    {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<record::RecorderEvent> events_;
    int waiting_ = 0;
};

int produce(Context& ctx)
{
    std::string target, serials = "-", station, outbox;
    for (std::size_t i = 0; i < ctx.args.size(); ++i) {
        const std::string& a = ctx.args[i];
        if ((a == "--record" || a == "--serials" || a == "--station" || a == "--outbox") && i + 1 < ctx.args.size()) {
            std::string& slot = a == "--record" ? target : a == "--serials" ? serials : a == "--station" ? station : outbox;
            slot = ctx.args[++i];
            if (slot.empty())
                return usageError(ctx, "produce: " + a + " needs a value");
        } else {
            return usageError(ctx, "produce: unknown or incomplete argument '" + a + "'");
        }
    }
    if (target.empty())
        return usageError(ctx, "produce needs --record FILE|postgresql://USER@HOST[:PORT]/DB");
    SerialSource source(serials);
    if (!source.good())
        return fail(ctx, "produce: " + serials + " cannot be read");

    // Qt SQL loads its drivers through the application object.
    std::unique_ptr<QCoreApplication> app;
    static int argc = 1;
    static char name[] = "qmtool";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        app = std::make_unique<QCoreApplication>(argc, argv);

    UnitEvents events;
    BarGrid* grid = nullptr;
    std::unique_ptr<record::Recorder> recorder;
    std::atomic<record::Recorder*> live{nullptr};
    auto engine = startEngine(ctx, [&live](const CycleReport&) {
        if (auto* r = live.load(std::memory_order_acquire))
            r->onCycle();
    });
    if (!engine)
        return kExitFailure;
    grid = &engine->grid;
    recorder = std::make_unique<record::Recorder>(*grid, [&events](const record::RecorderEvent& e) { events.push(e); });
    recorder->setHost(record::RecordStore::defaultStation().toStdString());
    if (!station.empty())
        recorder->setStation(QString::fromStdString(station));
    if (!outbox.empty())
        recorder->setOutbox(QString::fromStdString(outbox));
    QString error;
    if (!recorder->open(QString::fromStdString(target), error)) {
        stopEngine(*engine);
        return fail(ctx, error.toStdString());
    }
    live.store(recorder.get(), std::memory_order_release);

    stopRequested = 0;
    const auto previous = std::signal(SIGINT, onStop);
    const auto previousTerm = std::signal(SIGTERM, onStop);
    int stored = 0, failed = 0;
    const auto report = [&](const record::RecorderEvent& e) {
        if (e.kind == record::RecorderEvent::Kind::Warning) {
            ctx.err << "qmtool: " << e.error.toStdString() << " (units wait in the outbox)\n" << std::flush;
            return false;
        }
        if (e.kind == record::RecorderEvent::Kind::Error) {
            ctx.err << "qmtool: " << e.error.toStdString() << "\n" << std::flush;
            return false;
        }
        if (e.kind == record::RecorderEvent::Kind::Failed) {
            ++failed;
            ctx.err << "qmtool: " << record::escapedSerial(e.unit.serial) << " not recorded: " << e.error.toStdString()
                    << "\n" << std::flush;
            return true;
        }
        ++stored;
        ctx.out << record::resultLine(Language::English, e.unit, e.stored).toStdString()
                << (e.stored.waiting ? " (waiting for the server)" : "") << "\n" << std::flush;
        return true;
    };
    while (auto serial = source.next()) {
        if (serial->empty())
            continue;  // an empty line is no unit
        recorder->arm(*serial);
        // The unit is done when the writer reports it; a tester that never settles (or
        // goes away) ends the run rather than hanging it.
        bool done = false;
        for (int waited = 0; !done && !stopRequested && !sessionOver(*engine->station) && waited < 300; ++waited) {
            while (auto e = events.take(100ms))
                done = report(*e) || done;
        }
        if (!done) {
            recorder->disarm();
            if (!stopRequested)
                ctx.err << "qmtool: " << record::escapedSerial(*serial) << " did not settle; stopping\n";
            break;
        }
    }
    live.store(nullptr, std::memory_order_release);
    stopEngine(*engine);
    recorder.reset();  // stores what is queued, then its thread ends
    while (auto e = events.take(0ms))
        report(*e);
    std::signal(SIGINT, previous);
    std::signal(SIGTERM, previousTerm);
    ctx.out << "units: " << stored << ", not recorded: " << failed << ", waiting for the server: " << events.waiting()
            << "\n";
    return failed == 0 ? 0 : kExitFailure;
}

}  // namespace

void addProduceCommand(CommandList& commands)
{
    commands.push_back({"produce", "produce --record FILE|URL [--serials FILE|-] [--station NAME] [--outbox FILE]",
                        "records one unit per serial line read (standard input by default) without a window, "
                        "with the station's settle rule; end of input or Ctrl-C ends it",
                        produce});
}

}  // namespace qm::tool
