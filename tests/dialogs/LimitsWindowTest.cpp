// The limits window on the virtual tester with a record file: it reads the population
// on the task queue, writes nothing until Apply, and Apply stores the shown cell's
// proposal with progress; too small a population is refused with its size.
#include <QDoubleSpinBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "EngineHarness.h"
#include "engine/TaskQueue.h"
#include "dialogs/CLimitsDlg.h"
#include "dialogs/LimitStrips.h"
#include "display/Palette.h"
#include "record/RecordStore.h"

using namespace qm;
using namespace qm::dialogs;

namespace {

// `count` passing units of one cell (0,0): channel c reads 2000 + c + 2·(n mod 5), so
// every channel's mean is 2004 + c; channel 31 closed.
bool writeRecord(const QString& file, int count)
{
    // The store is opened on the given path; a failure to open it or to store any unit makes the
    // helper return false, which each test checks with QVERIFY.
    record::RecordStore store;
    QString error;
    if (!store.open(file, false, error))
        return false;
    // As n runs over 0..count-1, the term 2·(n mod 5) cycles through 0, 2, 4, 6, 8. Over 30 units
    // that is six full cycles averaging 4, so channel 4's mean is 2000 + 4 + 4 = 2008.
    for (int n = 0; n < count; ++n) {
        record::UnitRecord u;
        u.serial = "P" + std::to_string(n);
        // Serial and time both step with n, so no two units share either one.
        u.timeMs = 1796083200000 + n;
        u.host = "test";
        u.rows = u.cols = 1;
        record::CellRecord cell;
        cell.verdict = Verdict::Pass;
        for (int c = 0; c < kChannels; ++c) {
            const auto i = static_cast<std::size_t>(c);
            cell.values[i] = static_cast<std::uint16_t>(2000 + c + 2 * (n % 5));
            // The stored limits, 1000 to 3000, enclose every value the loop writes, which agrees
            // with the Pass verdict.
            cell.lower[i] = 1000;
            cell.upper[i] = 3000;
        }
        // Channel 31 is closed after the values are filled, so the learned cell is expected to
        // hold 31 channels.
        cell.states[31] = kMasked;
        u.cells.push_back(cell);
        if (!store.store(u, error))
            return false;
    }
    return true;
}

// This is true as soon as any transcript line begins with Write. rfind at position 0 is a
// starts-with test, so lines that only contain the word somewhere else do not count.
bool wroteToTester(const test::Transcript& t)
{
    for (const std::string& line : t.lines())
        if (line.rfind("Write", 0) == 0)
            return true;
    return false;
}

}  // namespace

class LimitsWindowTest : public QObject {
    Q_OBJECT
private slots:
    void nothingWrittenUntilApplyThenTheShownCellIsStored()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("good.sqlite"));
        QVERIFY(writeRecord(file, 30));
        test::Rig rig(sim::Model::Single);
        // Page 249 is read into the link's copy before the dialog exists, and the transcript is
        // cleared afterwards, so any write it shows later came from the dialog.
        QVERIFY(rig.channel.ReadPage249Copy());
        rig.transcript.clear();
        TaskQueue tasks;
        CLimitsDlg::Params p;
        p.channel = &rig.channel;
        p.mainGrid = &rig.grid;
        // Tasks go to a local queue, so learning and applying run off the test's thread and the
        // test waits on the dialog's signals.
        p.post = [&tasks](std::function<void()> t) { tasks.post(std::move(t)); };
        p.model = Model::Single;
        p.recordFile = file;
        CLimitsDlg dlg(std::move(p));
        QStringList messages;
        dlg.setMessageSink([&messages](QWidget*, const QString& t) { messages << t; });
        QSignalSpy learned(&dlg, &CLimitsDlg::learnFinished);
        dlg.show();
        // Learning reads the record file on the queue. The signal's first argument tells whether a
        // proposal could be made.
        QTRY_COMPARE_WITH_TIMEOUT(learned.count(), 1, 10000);
        QVERIFY(learned.at(0).at(0).toBool());
        QCOMPARE(dlg.shownCell().channels.size(), std::size_t{31});  // channel 31 closed
        // 2004 + 4, as traced in the record helper: the term 2·(n mod 5) averages 4 over each run
        // of five units.
        QCOMPARE(dlg.shownCell().find(4)->stats.mean, 2008.0);

        // K changes the proposal on the spot; the tester is not touched.
        auto* k = dlg.findChild<QDoubleSpinBox*>(QStringLiteral("k"));
        // The upper proposal is taken before K changes, so the drop caused by K = 3 can be
        // compared. No Apply happens in between, so the transcript must still hold no write.
        const std::uint16_t upperAt6 = dlg.shownCell().find(4)->proposed.upper;
        k->setValue(3.0);
        QVERIFY(dlg.shownCell().find(4)->proposed.upper < upperAt6);
        QVERIFY(!wroteToTester(rig.transcript));

        auto* apply = dlg.findChild<QPushButton*>(QStringLiteral("apply"));
        auto* progress = dlg.findChild<QProgressBar*>(QStringLiteral("progress"));
        QVERIFY(apply->isEnabled());
        QSignalSpy applied(&dlg, &CLimitsDlg::applyFinished);
        int progressShown = 0;
        // This counts only value changes made while the bar is visible, which proves progress is
        // shown during Apply and not only updated while hidden.
        connect(progress, &QProgressBar::valueChanged, this, [&] { progressShown += progress->isVisible(); });
        QTest::mouseClick(apply, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(applied.count(), 1, 10000);
        QVERIFY(applied.at(0).at(0).toBool());
        QVERIFY(progressShown > 0);
        // A successful Apply raises exactly one message.
        QCOMPARE(messages.size(), 1);
        // The queue is stopped before the pages are read directly, so no dialog task uses the link
        // at the same time.
        tasks.stop();

        // Page 250 holds the proposed baseline (the mean), page 251 the K = 3 upper limit.
        Block64 base{}, upper{};
        QVERIFY(rig.channel.ReadPageLocked(250, base));
        QVERIFY(rig.channel.ReadPageLocked(251, upper));
        // Bytes 8 and 9, low byte first, are channel 4's place at two bytes per channel. The
        // baseline written there is the learned mean 2008.
        QCOMPARE(int(base[8] | base[9] << 8), 2008);
        QCOMPARE(int(upper[8] | upper[9] << 8), int(dlg.shownCell().find(4)->proposed.upper));
        // The display's cell took the new limits, and the window shows them as in force.
        QCOMPARE(int(rig.grid.cell(0).upper[4]), int(dlg.shownCell().find(4)->proposed.upper));
        // After Apply the in-force upper limit equals the proposal, so the window no longer shows
        // a pending change.
        QCOMPARE(dlg.shownCell().find(4)->currentUpper, dlg.shownCell().find(4)->proposed.upper);
    }

    void tooFewUnitsAreRefusedWithTheirNumber()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("few.sqlite"));
        // This is 29 units, one fewer than the 30 the first test learns from.
        QVERIFY(writeRecord(file, 29));
        test::Rig rig(sim::Model::Single);
        TaskQueue tasks;
        CLimitsDlg::Params p;
        p.channel = &rig.channel;
        p.mainGrid = &rig.grid;
        p.post = [&tasks](std::function<void()> t) { tasks.post(std::move(t)); };
        p.model = Model::Single;
        p.recordFile = file;
        CLimitsDlg dlg(std::move(p));
        QSignalSpy learned(&dlg, &CLimitsDlg::learnFinished);
        dlg.show();
        QTRY_COMPARE_WITH_TIMEOUT(learned.count(), 1, 10000);
        QVERIFY(!learned.at(0).at(0).toBool());
        // The refusal names the population size in the summary label. Apply stays disabled, so
        // nothing can be stored.
        QVERIFY(dlg.findChild<QLabel*>(QStringLiteral("summary"))->text().contains(QStringLiteral("29")));
        QVERIFY(!dlg.findChild<QPushButton*>(QStringLiteral("apply"))->isEnabled());
        tasks.stop();
    }

    void cpkUnderOnePointThreeThreeIsRed()
    {
        // 1.33 is the boundary: 1.33 itself counts as good and 1.32 as bad. Negative infinity also
        // falls on the bad side.
        QCOMPARE(cpkColour(1.32).rgb(), QColor(palette::kCorrBad).rgb());
        QCOMPARE(cpkColour(1.33).rgb(), QColor(palette::kCorrGood).rgb());
        QCOMPARE(cpkColour(-std::numeric_limits<double>::infinity()).rgb(), QColor(palette::kCorrBad).rgb());
    }
};

QTEST_MAIN(LimitsWindowTest)
#include "LimitsWindowTest.moc"
