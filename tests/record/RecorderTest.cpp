// The recorder between the acquisition thread and the record file: a unit is stored
// only after three equal cycles counted from the serial's Enter, with the values of
// the cycle that settled it; the file is written on the writer thread.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "record/Recorder.h"

using namespace qm;
using namespace qm::record;

namespace {

// Collects the listener's events (writer thread) for the test thread.
class Events {
public:
    Recorder::Listener listener()
    {
        return [this](const RecorderEvent& e) {
            std::lock_guard lock(mutex_);
            events_.push_back(e);
            changed_.notify_all();
        };
    }
    // The n-th Stored or Failed event, waiting at most 10 s for it.
    std::optional<RecorderEvent> unit(std::size_t n)
    {
        std::unique_lock lock(mutex_);
        std::optional<RecorderEvent> found;
        changed_.wait_for(lock, std::chrono::seconds(10), [&] {
            std::size_t k = 0;
            for (const auto& e : events_)
                if (e.kind == RecorderEvent::Kind::Stored || e.kind == RecorderEvent::Kind::Failed)
                    if (k++ == n) {
                        found = e;
                        return true;
                    }
            return false;
        });
        return found;
    }
    std::optional<RecorderEvent> lastStats()
    {
        std::lock_guard lock(mutex_);
        for (auto it = events_.rbegin(); it != events_.rend(); ++it)
            if (it->kind == RecorderEvent::Kind::Stats)
                return *it;
        return std::nullopt;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RecorderEvent> events_;
};

// A 1 × 1 grid with limits 100..200 on every channel; `pass` sets channel 5 inside or below.
void setCell(BarGrid& grid, bool pass, std::uint16_t level = 150)
{
    grid.updateCell(0, [](BarCell& c) {
        c.lower.fill(100);
        c.upper.fill(200);
    });
    std::array<std::uint16_t, kChannels> values{};
    values.fill(level);
    values[5] = pass ? level : 50;
    grid.setValues(0, values);
}

}  // namespace

class RecorderTest : public QObject {
    Q_OBJECT
private slots:
    void aUnitIsStoredAfterThreeEqualCyclesFromItsEnter()
    {
        QTemporaryDir dir;
        BarGrid grid;
        grid.setGrid(1, 1);
        setCell(grid, true);
        Events events;
        Recorder recorder(grid, events.listener(), [] { return std::int64_t{1796083200000}; });
        recorder.setHost("line-3");
        recorder.setSettleCycles(3);
        recorder.setTesterSource([] { return TesterInfo{"QUILLOMETRICS", "0.1.0.5", "TESSO"}; });
        QString error;
        QVERIFY2(recorder.open(dir.filePath(QStringLiteral("r.sqlite")), error), qPrintable(error));

        // Cycles before any Enter do nothing.
        for (int i = 0; i < 5; ++i)
            recorder.onCycle();
        QVERIFY(!recorder.pending());

        // Two cycles, then a new serial: its count starts again.
        recorder.arm("S1");
        recorder.onCycle();
        recorder.onCycle();
        QVERIFY(recorder.pending());
        recorder.arm("S2");
        recorder.onCycle();
        recorder.onCycle();
        QVERIFY(recorder.pending());
        // The panel flickers (FAIL, PASS): the verdict must hold for three more cycles.
        setCell(grid, false);
        recorder.onCycle();
        setCell(grid, true, 160);
        recorder.onCycle();
        recorder.onCycle();
        QVERIFY(recorder.pending());
        setCell(grid, true, 170);
        recorder.onCycle();  // third equal cycle: settled, with these values
        QVERIFY(!recorder.pending());
        setCell(grid, false);
        recorder.onCycle();  // after the unit: nothing more is recorded

        const auto stored = events.unit(0);
        QVERIFY(stored.has_value());
        QCOMPARE(stored->kind, RecorderEvent::Kind::Stored);
        QCOMPARE(stored->unit.serial, std::string("S2"));
        QCOMPARE(stored->unit.verdict(), Verdict::Pass);
        QCOMPARE(stored->unit.cells.at(0).values[0], std::uint16_t{170});
        // Noise over the three settled cycles (160, 160, 170), not the flicker before them.
        QVERIFY(stored->unit.cells.at(0).noise.has_value());
        QCOMPARE((*stored->unit.cells.at(0).noise)[0], std::uint16_t{10});
        QCOMPARE(stored->unit.cells.at(0).lower[0], std::uint16_t{100});
        QCOMPARE(stored->unit.cells.at(0).upper[0], std::uint16_t{200});
        QCOMPARE(stored->unit.host, std::string("line-3"));
        QCOMPARE(stored->unit.tester.firmware, std::string("0.1.0.5"));
        QCOMPARE(stored->stored.id, std::int64_t{1});

        // A failing unit, then the yield of the lot.
        recorder.arm("S3");
        for (int i = 0; i < 3; ++i)
            recorder.onCycle();
        const auto failed = events.unit(1);
        QVERIFY(failed.has_value());
        QCOMPARE(failed->unit.serial, std::string("S3"));
        QCOMPARE(failed->unit.cells.at(0).failing.size(), std::size_t{1});
        QCOMPARE(failed->unit.cells.at(0).failing[0].channel, 5);
        QTRY_COMPARE(events.lastStats()->stats.units, 2);
        QCOMPARE(events.lastStats()->stats.failed, 1);
    }

    void aNewLotStartsTheYieldAgain()
    {
        QTemporaryDir dir;
        BarGrid grid;
        grid.setGrid(1, 1);
        setCell(grid, true);
        Events events;
        Recorder recorder(grid, events.listener());
        recorder.setSettleCycles(3);
        QString error;
        QVERIFY(recorder.open(dir.filePath(QStringLiteral("r.sqlite")), error));
        recorder.arm("");
        for (int i = 0; i < 3; ++i)
            recorder.onCycle();
        QVERIFY(events.unit(0).has_value());
        QTRY_COMPARE(events.lastStats()->stats.units, 1);
        recorder.startLot(QStringLiteral("night shift"));
        QTRY_COMPARE(events.lastStats()->lot.name, QStringLiteral("night shift"));
        QCOMPARE(events.lastStats()->stats.units, 0);
    }

    void aFileThatCannotBeOpenedIsReported()
    {
        QTemporaryDir dir;
        BarGrid grid;
        Events events;
        Recorder recorder(grid, events.listener());
        QString error;
        QVERIFY(!recorder.open(dir.path(), error));  // a folder
        QVERIFY2(error.contains(QStringLiteral("not a file")), qPrintable(error));
        recorder.arm("S1");
        recorder.onCycle();  // no writer: nothing happens, nothing crashes
    }
};

QTEST_GUILESS_MAIN(RecorderTest)
#include "RecorderTest.moc"
