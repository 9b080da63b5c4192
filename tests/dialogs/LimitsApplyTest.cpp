// Limits applied without the dialog (qmtool limits apply, the limits window) send the
// very bytes the baseline setting dialog's Ok sends for the same numbers: the whole wire
// traffic of "open the dialog, put the numbers in, Ok" against that of applyCellLimits,
// each on a fresh virtual tester.
#include <QSignalSpy>
#include <QTest>

#include "EngineHarness.h"
#include "engine/TaskQueue.h"
#include "dialogs/CSettingDlg.h"
#include "engine/CellSetting.h"

using namespace qm;
using namespace qm::dialogs;

namespace {

// New numbers for channels 0, 5 and 31; the others keep what the tester holds.
ChannelLimits someLimits()
{
    ChannelLimits l;
    for (int ch : {0, 5, 31}) {
        const auto i = static_cast<std::size_t>(ch);
        l.set[i] = true;
        l.base[i] = static_cast<std::uint16_t>(2000 + ch);
        l.lower[i] = static_cast<std::uint16_t>(1950 + ch);
        l.upper[i] = static_cast<std::uint16_t>(2060 + ch);
    }
    return l;
}

struct Case {
    sim::Model model;
    int row, col;
};

Model stationModel(sim::Model m)
{
    return m == sim::Model::Multi ? Model::Multi : Model::Single;
}

// The window's copies after connecting.
void connectCopies(test::Rig& rig)
{
    QVERIFY(rig.channel.ReadPage249Copy());
    QVERIFY(rig.channel.ReadExpandTable());
    rig.transcript.clear();
    rig.transcript.setShowWrittenBytes(true);
}

std::string throughDialog(const Case& c, const ChannelLimits& limits)
{
    test::Rig rig(c.model);
    connectCopies(rig);
    TaskQueue tasks;
    CSettingDlg::Params p;
    p.channel = &rig.channel;
    p.mainGrid = &rig.grid;
    p.post = [&tasks](std::function<void()> t) { tasks.post(std::move(t)); };
    p.model = stationModel(c.model);
    p.row = c.row;
    p.col = c.col;
    CSettingDlg dlg(std::move(p));
    QStringList messages;
    dlg.setMessageSink([&messages](const QString& t) { messages << t; });
    dlg.show();
    if (!QTest::qWaitFor([&] { return dlg.loaded(); }, 5000))
        return "dialog did not load";
    dlg.workingGrid().updateCell(0, [&](BarCell& cell) {
        for (std::size_t i = 0; i < limits.set.size(); ++i) {
            if (limits.set[i]) {
                cell.base[i] = limits.base[i];
                cell.lower[i] = limits.lower[i];
                cell.upper[i] = limits.upper[i];
            }
        }
    });
    QSignalSpy stored(&dlg, &CSettingDlg::storeFinished);
    dlg.accept();
    if (!QTest::qWaitFor([&] { return stored.count() == 1; }, 5000) || !stored.at(0).at(0).toBool() ||
        !messages.isEmpty())
        return "Ok did not store: " + messages.join(QLatin1Char('|')).toStdString();
    tasks.stop();
    return rig.transcript.text();
}

std::string throughApply(const Case& c, const ChannelLimits& limits)
{
    test::Rig rig(c.model);
    connectCopies(rig);
    const CellTarget target = cellTarget(rig.channel, stationModel(c.model), c.row, c.col);
    int lastDone = 0, total = 0;
    const CellTransfer result = applyCellLimits(rig.channel, rig.grid, target, limits, [&](int done, int of) {
        lastDone = done;
        total = of;
    });
    if (!result.ok)
        return "apply failed at " + result.failed;
    if (total == 0 || lastDone != total)
        return "progress did not reach its end";
    return rig.transcript.text();
}

}  // namespace

class LimitsApplyTest : public QObject {
    Q_OBJECT
private slots:
    void sameBytesAsTheDialogsOk_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("col");
        QTest::newRow("single") << int(sim::Model::Single) << 0 << 0;
        QTest::newRow("multi 2x3 cell 1,2") << int(sim::Model::Multi) << 1 << 2;
    }
    void sameBytesAsTheDialogsOk()
    {
        QFETCH(int, model);
        QFETCH(int, row);
        QFETCH(int, col);
        const Case c{static_cast<sim::Model>(model), row, col};
        const std::string dialog = throughDialog(c, someLimits());
        const std::string apply = throughApply(c, someLimits());
        // The new numbers are on the wire (2000 + 5 = 0x07D5, low byte first) ...
        QVERIFY2(dialog.find("d5 07") != std::string::npos, dialog.c_str());
        // ... and both paths wrote the same bytes in the same order.
        QCOMPARE(QString::fromStdString(apply), QString::fromStdString(dialog));
    }
};

QTEST_MAIN(LimitsApplyTest)
#include "LimitsApplyTest.moc"
