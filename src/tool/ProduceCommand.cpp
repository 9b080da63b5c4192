// qmtool produce: the station's recording without a window, for automatic handlers
// and load tests. The acquisition loop runs headless; every serial line read arms the
// recorder, which stores the unit once its verdicts have settled (the station's rule),
// on the server or, while it is away, in the outbox. The recorder is fed as the window
// feeds it (record::StationInputs: the tester, the model's noise limit from the station's
// settings), so a panel gets the verdict here that it gets at the station.
#include <QCoreApplication>
#include <QSettings>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/StandardInput.h"
#include "platform/StopSignals.h"
#include "record/RecordSettings.h"
#include "record/Recorder.h"
#include "record/ResultText.h"
#include "record/StationInputs.h"
#include "tool/EngineSession.h"
#include "tool/ToolCommand.h"

namespace qm::tool {

namespace {

using namespace std::chrono_literals;

// Lines of a file, or of standard input read without blocking past a stop request.
class SerialSource {
public:
    SerialSource(const std::string& path, const platform::StopSignals& stop) : stop_(stop)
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
            if (stop_.requested() || !std::getline(*file_, line))
                return std::nullopt;
            return trimEnd(line);
        }
        for (;;) {
            if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return trimEnd(line);
            }
            if (ended_ || stop_.requested()) {
                if (buffer_.empty() || stop_.requested())
                    return std::nullopt;
                std::string line;
                line.swap(buffer_);
                return trimEnd(line);
            }
            if (platform::readStandardInput(100ms, buffer_) == platform::InputRead::End)
                ended_ = true;
        }
    }

private:
    static std::string trimEnd(std::string line)
    {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        return line;
    }
    const platform::StopSignals& stop_;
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
    // Ctrl-C and SIGTERM end the run cleanly: queued units are stored, the outputs rest.
    platform::StopSignals stop;
    SerialSource source(serials, stop);
    if (!source.good())
        return fail(ctx, "produce: " + serials + " cannot be read");

    const std::unique_ptr<QCoreApplication> app = coreApplicationForSql();

    UnitEvents events;
    std::unique_ptr<record::Recorder> recorder;
    std::unique_ptr<record::StationInputs> inputs;
    std::atomic<record::StationInputs*> live{nullptr};
    auto engine = startEngine(ctx, [&live](const CycleReport& report) {
        if (auto* in = live.load(std::memory_order_acquire))
            in->onCycle({report.cycle, report.stalled});
    });
    if (!engine)
        return kExitFailure;
    recorder = std::make_unique<record::Recorder>(engine->grid, [&events](const record::RecorderEvent& e) { events.push(e); });
    // The tester, the host and the noise limit reach the recorder as in the station's
    // window, so a panel is judged and recorded here exactly as there.
    inputs = std::make_unique<record::StationInputs>(*recorder, engine->channel);
    {
        // Without --station, the name the station's window records under on this machine
        // (read, not changed: a script does not rename the station).
        QSettings settings(record::settingsOrganization(), record::settingsApplication());
        recorder->setStation(station.empty() ? record::chooseStation(std::nullopt, settings)
                                             : QString::fromStdString(station));
    }
    if (!outbox.empty())
        recorder->setOutbox(QString::fromStdString(outbox));
    QString error;
    if (!recorder->open(QString::fromStdString(target), error)) {
        stopEngine(*engine);
        return fail(ctx, error.toStdString());
    }
    live.store(inputs.get(), std::memory_order_release);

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
        if (record::serialLength(*serial) > record::kMaxSerialLength) {
            // Refused before the panel is measured, as at the station: the record would
            // refuse it, and a unit it can never take would hold up every unit after it.
            ++failed;
            ctx.err << "qmtool: "
                    << record::fillText(Language::English, TextId::RecordSerialTooLong,
                                        {QString::number(record::serialLength(*serial)),
                                         QString::number(record::kMaxSerialLength)})
                           .toStdString()
                    << "\n" << std::flush;
            continue;
        }
        recorder->arm(*serial);
        // A handler sends the serial once the panel is seated: the line says the panel
        // changed, as F8 does at the station (a fixture of a handler need not show an
        // empty state between panels).
        recorder->measureNow();
        // The unit is done when the writer reports it; a tester that never settles (or
        // goes away) ends the run rather than hanging it.
        bool done = false;
        for (int waited = 0; !done && !stop.requested() && !sessionOver(*engine->station) && waited < 300; ++waited) {
            while (auto e = events.take(100ms))
                done = report(*e) || done;
        }
        if (!done) {
            recorder->disarm();
            if (!stop.requested()) {
                // Not recorded: the run fails, so a line script sees it in the exit status.
                ++failed;
                ctx.err << "qmtool: " << record::escapedSerial(*serial)
                        << (sessionOver(*engine->station) ? " not recorded: the tester stopped measuring; stopping\n"
                                                          : " did not settle; stopping\n")
                        << std::flush;
            }
            break;
        }
    }
    live.store(nullptr, std::memory_order_release);
    stopEngine(*engine);
    recorder.reset();  // stores what is queued, then its thread ends
    while (auto e = events.take(0ms))
        report(*e);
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
