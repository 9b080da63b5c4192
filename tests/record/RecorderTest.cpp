// The recorder between the acquisition thread and the record file: a unit is stored
// only after three equal cycles counted from the serial's Enter, with the values of
// the cycle that settled it, and only from a panel seated after the previous one left;
// the file is written on the writer thread; a store that fails keeps the unit.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <QFile>

#include "record/RecordStore.h"
#include "record/Recorder.h"
#include "record/UnitSpool.h"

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
    std::vector<RecorderEvent> units()
    {
        std::lock_guard lock(mutex_);
        std::vector<RecorderEvent> out;
        for (const auto& e : events_)
            if (e.kind == RecorderEvent::Kind::Stored || e.kind == RecorderEvent::Kind::Failed)
                out.push_back(e);
        return out;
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

        // A failing unit (after the fixture showed the panel leaving), then the yield.
        setCell(grid, true, 50);  // empty fixture: everything below its lower limit
        recorder.onCycle();
        setCell(grid, false);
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

    void onlyAPanelSeatedAfterThePreviousOneLeftIsTaken()
    {
        QTemporaryDir dir;
        BarGrid grid;
        grid.setGrid(1, 1);
        setCell(grid, true, 150);
        Events events;
        Recorder recorder(grid, events.listener());
        recorder.setSettleCycles(3);  // the cases count three equal cycles
        QString error;
        QVERIFY(recorder.open(dir.filePath(QStringLiteral("r.sqlite")), error));
        std::uint64_t cycle = 1;
        const auto cycles = [&](int n, bool stalled = false) {
            for (int i = 0; i < n; ++i)
                recorder.onCycle({cycle++, stalled});
        };
        const auto lastValue = [&](std::size_t n) { return events.unit(n).value().unit.cells.at(0).values[0]; };

        // The first unit of a run needs no change.
        recorder.arm("A");
        cycles(3);
        QCOMPARE(lastValue(0), std::uint16_t{150});

        // Scanned before the swap: the panel still in the fixture is not taken, however
        // long it stays; nor is the empty fixture; the panel seated after it is.
        recorder.arm("B");
        cycles(10);
        QVERIFY(recorder.pending() && recorder.awaitingChange());
        setCell(grid, true, 50);
        cycles(5);
        QVERIFY(recorder.pending() && !recorder.awaitingChange());
        setCell(grid, true, 160);
        cycles(3);
        QCOMPARE(events.unit(1).value().unit.serial, std::string("B"));
        QCOMPARE(lastValue(1), std::uint16_t{160});

        // Seated, then scanned.
        setCell(grid, true, 50);
        cycles(1);
        setCell(grid, true, 170);
        cycles(4);
        recorder.arm("C");
        cycles(3);
        QCOMPARE(lastValue(2), std::uint16_t{170});

        // A fixture that cannot show the change: F8 after the scan measures.
        setCell(grid, true, 175);
        recorder.arm("D");
        cycles(5);
        QVERIFY(recorder.awaitingChange());
        recorder.measureNow();
        cycles(3);
        QCOMPARE(lastValue(3), std::uint16_t{175});

        // A stall and a reconnect start the count again; a stalled cycle is never taken.
        setCell(grid, true, 50);
        cycles(1);
        setCell(grid, true, 180);
        recorder.arm("E");
        cycles(2);
        cycles(1, true);  // the stall rule fired
        cycles(2);
        setCell(grid, true, 0);  // what a stalled tester reads: not an empty fixture either
        cycles(1);
        setCell(grid, true, 180);
        cycles(2);
        cycle = 1;  // a new session
        cycles(2);
        QVERIFY(recorder.pending());
        setCell(grid, true, 181);
        cycles(1);
        QVERIFY(!recorder.pending());
        QCOMPARE(lastValue(4), std::uint16_t{181});
        QCOMPARE(events.units().size(), std::size_t{5});
    }

    void aUnitTheFileRefusesIsKeptAndStoredLaterInOrder()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.sqlite"));
        const QString spool = path + QStringLiteral(".spool");
        BarGrid grid;
        grid.setGrid(1, 1);
        std::atomic<bool> failing{true};
        const auto runUnits = [&](Recorder& recorder, const std::vector<std::string>& serials) {
            for (const std::string& serial : serials) {
                setCell(grid, true, 50);
                recorder.onCycle();
                setCell(grid, true, 150);
                recorder.arm(serial);
                for (int i = 0; i < 3; ++i)
                    recorder.onCycle();
            }
        };
        {
            Events events;
            Recorder recorder(grid, events.listener());
            recorder.setSettleCycles(3);  // the cases count three equal cycles
            recorder.setStoreFault([&failing] { return failing ? QStringLiteral("disk full") : QString(); });
            QString error;
            QVERIFY(recorder.open(path, error));
            runUnits(recorder, {"F1", "F2"});
            const auto second = events.unit(1);
            QVERIFY(second.has_value());
            QCOMPARE(second->kind, RecorderEvent::Kind::Failed);
            QCOMPARE(second->unstored, 2);
            QVERIFY(QFile::exists(spool));
            // Closing with the file still refusing: the units stay in the spool file.
        }
        {
            Events events;
            Recorder recorder(grid, events.listener());
            recorder.setSettleCycles(3);  // the cases count three equal cycles
            recorder.setStoreFault([&failing] { return failing ? QStringLiteral("disk full") : QString(); });
            QString error;
            QVERIFY(recorder.open(path, error));
            QCOMPARE(recorder.unstored(), 2);
            runUnits(recorder, {"F3"});
            QCOMPARE(events.unit(0).value().unstored, 3);
            failing = false;  // the retry stores all three, oldest first
            QVERIFY(events.unit(3).has_value());
            const auto all = events.units();
            QCOMPARE(all.size(), std::size_t{4});
            QCOMPARE(all[1].unit.serial, std::string("F1"));
            QCOMPARE(all[2].unit.serial, std::string("F2"));
            QCOMPARE(all[3].unit.serial, std::string("F3"));
            QCOMPARE(all[3].kind, RecorderEvent::Kind::Stored);
            QCOMPARE(all[3].unstored, 0);
            QTRY_VERIFY(!QFile::exists(spool));
            runUnits(recorder, {"F4"});
            QCOMPARE(events.unit(4).value().kind, RecorderEvent::Kind::Stored);
        }
        RecordStore store;
        QString error;
        QVERIFY(store.open(path, true, error));
        QStringList serials;
        QVERIFY(store.exportRows({}, [&serials](const ExportRow& r) {
            serials << r.serial;
            return true;
        }, error));
        QCOMPARE(serials, (QStringList{QStringLiteral("F1"), QStringLiteral("F2"), QStringLiteral("F3"), QStringLiteral("F4")}));
    }

    // A kept unit goes into the lot it was measured in, and is stored once even when the
    // process dies after storing it and before dropping its spool line (the line is then
    // stored again at the next start). The same for a line an older version left.
    void aKeptUnitKeepsItsLotAndIsStoredOnceWhenItsLineIsReplayed()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.sqlite"));
        const QString spool = path + QStringLiteral(".spool");
        BarGrid grid;
        grid.setGrid(1, 1);
        std::atomic<bool> failing{true};
        const auto session = [&](const std::function<void(Recorder&, Events&)>& work) {
            Events events;
            Recorder recorder(grid, events.listener());
            recorder.setSettleCycles(3);
            recorder.setStoreFault([&failing] { return failing ? QStringLiteral("disk full") : QString(); });
            QString error;
            QVERIFY2(recorder.open(path, error), qPrintable(error));
            work(recorder, events);
        };
        const auto readSpool = [&spool] {
            QFile f(spool);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const auto writeSpool = [&spool](const QByteArray& bytes) {
            QFile f(spool);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        // Measured in lot L1 with the file refusing; the operator starts L2 meanwhile.
        session([&](Recorder& recorder, Events& events) {
            recorder.startLot(QStringLiteral("L1"));
            QTRY_COMPARE(events.lastStats()->lot.name, QStringLiteral("L1"));
            setCell(grid, true, 50);
            recorder.onCycle();
            setCell(grid, true, 150);
            recorder.arm("K1");
            for (int i = 0; i < 3; ++i)
                recorder.onCycle();
            QCOMPARE(events.unit(0).value().kind, RecorderEvent::Kind::Failed);
            recorder.startLot(QStringLiteral("L2"));
            QTRY_COMPARE(events.lastStats()->lot.name, QStringLiteral("L2"));
        });
        // A line as the version before wrote it: no uid, station or lot.
        QString values;
        for (int ch = 0; ch < kChannels; ++ch)
            values += (ch ? QStringLiteral(",") : QString()) + QStringLiteral("150");
        const QByteArray old = QStringLiteral(
            R"({"serial":"OLD1","timeMs":1796083200500,"host":"line-3","model":"M","firmware":"F","distributor":"D",)"
            R"("rows":1,"cols":1,"cells":[{"row":0,"col":0,"verdict":"PASS","correlation":null,)"
            R"("corrThreshold":null,"failing":[],"values":[%1]}]})").arg(values).toUtf8();
        writeSpool(readSpool() + old + '\n');
        // Opened again with the file still refusing: the old line gets its uid, in the file.
        session([&](Recorder& recorder, Events&) { QCOMPARE(recorder.unstored(), 2); });
        const QByteArray kept = readSpool();
        QCOMPARE(kept.count('\n'), 2);
        for (const QByteArray& line : kept.trimmed().split('\n'))
            QVERIFY2(!unitFromJson(line).value().uid.empty(), line.constData());
        // The file takes them; then the process "dies" before the lines go: they come back.
        failing = false;
        for (int replay = 0; replay < 2; ++replay) {
            session([&](Recorder& recorder, Events& events) {
                QVERIFY(events.unit(1).has_value());
                QCOMPARE(events.unit(1)->kind, RecorderEvent::Kind::Stored);
                QCOMPARE(recorder.unstored(), 0);
            });
            QVERIFY(!QFile::exists(spool));
            writeSpool(kept);
        }
        RecordStore store;
        QString error;
        QVERIFY(store.open(path, true, error));
        QStringList rows;
        QVERIFY(store.exportRows({}, [&rows](const ExportRow& r) {
            rows << r.serial + QLatin1Char('/') + r.lot;
            return true;
        }, error));
        QCOMPARE(rows, (QStringList{QStringLiteral("K1/L1"), QStringLiteral("OLD1/L2")}));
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
        recorder.setSettleCycles(3);  // the cases count three equal cycles
        QString error;
        QVERIFY(!recorder.open(dir.path(), error));  // a folder
        QVERIFY2(error.contains(QStringLiteral("not a file")), qPrintable(error));
        recorder.arm("S1");
        recorder.onCycle();  // no writer: nothing happens, nothing crashes
    }
};

QTEST_GUILESS_MAIN(RecorderTest)
#include "RecorderTest.moc"
