// The baseline setting dialog driven as an operator would, on the virtual tester while
// its acquisition loop runs with real pauses; its Ok also against a reviewed wire
// transcript (set QM_UPDATE_TRANSCRIPTS=1 to rewrite it after a deliberate change).
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "EngineHarness.h"
#include "engine/TaskQueue.h"
#include "config/ByteOrder.h"
#include "dialogs/CSettingDlg.h"
#include "dialogs/CheckPictureButton.h"
#include "engine/Station.h"
#include "link/CUSBChannel.h"
#include "devices/DeviceFactory.h"
#include "link/DeviceBackend.h"
#include "sim/SimBackend.h"
#include "sim/VirtualTester.h"

using namespace qm;
using namespace qm::dialogs;
using namespace std::chrono_literals;

namespace {

// A station on the virtual tester: link, display data, the acquisition loop and a task
// queue standing in for the window's.
struct Live {
    // The backend is made from the URI and its error text is ignored, so a bad URI only shows up
    // as a failed open. The 100 ms read timeout keeps a silent tester from stalling a test.
    explicit Live(const char* uri)
    {
        std::string error;
        backend = makeDeviceBackend(uri, &error);
        tester = sim::virtualTesterOf(*backend);
        channel.setReadTimeout(100ms);
    }
    // After this body the members are destroyed in reverse order of declaration. So the tasks and
    // the station go before the channel and the backend they use.
    ~Live()
    {
        tasks.stop();
        if (station)
            station->shutdown();
    }
    bool open() { return channel.OpenTester(*backend); }
    // Connects (the link already open) and waits for live values in `liveCell`.
    bool start(int liveCell = 0)
    {
        // The station acquires through the channel and writes into grid and view; start must
        // follow a successful open.
        station = std::make_unique<Station>(channel, grid, view, SystemClock::instance());
        if (!station->startConnection(true))
            return false;
        // Polls up to 500 times at 10 ms, about five seconds, for the Acquiring state and a
        // nonzero first value in the chosen cell. A zero there means the loop has not yet
        // delivered a reading.
        for (int i = 0; i < 500; ++i) {
            if (station->state() == ConnectionState::Acquiring && grid.cell(liveCell).value[0] != 0)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    Block64 page(std::uint8_t n)
    {
        // The read's result is ignored, so a failed read returns the zero-filled block and shows
        // up in the comparisons.
        Block64 b{};
        (void)channel.ReadPageLocked(n, b);
        return b;
    }
    Block64 memory(int address, int length)
    {
        Block64 b{};
        // The page lock and then the link lock are held for the raw memory read. Address and
        // length are narrowed to 16 and 8 bits, and the length must fit the 64-byte block.
        std::lock_guard lock(channel.pageLock());
        std::lock_guard link(channel.linkLock());
        (void)channel.ReadMemory(static_cast<std::uint16_t>(address), static_cast<std::uint8_t>(length), b);
        return b;
    }

    std::unique_ptr<IDeviceBackend> backend;
    sim::VirtualTester* tester = nullptr;
    CUSBChannel channel{SystemClock::instance()};
    BarGrid grid;
    NullStationView view;
    std::unique_ptr<Station> station;
    TaskQueue tasks;
};

// qFatal stops the run and names the missing control, instead of a later crash on a null pointer
// when a control's object name changes.
template <typename T>
T* child(QObject* parent, const char* name)
{
    T* w = parent->findChild<T*>(QLatin1String(name));
    if (!w)
        qFatal("no control named %s", name);
    return w;
}

Counts valuesOf(const Block64& b)
{
    return decodeValues(b);
}

// Entry i holds 31 − i, so entry 0 is 31 and entry 31 is 0. The tests store this order and expect
// it back.
OrderBytes reversedOrder()
{
    OrderBytes o{};
    for (int i = 0; i < kChannels; ++i)
        o[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(31 - i);
    return o;
}

// A missing file gives an empty string, so a missing transcript makes the comparison fail.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

class SettingDlgTest : public QObject {
    Q_OBJECT

    QStringList messages_;
    // This is what the question sink answers; tests set it to false to act as Cancel.
    bool answer_ = true;

    // Both sinks feed messages_, so questions and messages appear in one list in the order the
    // dialog raised them. The dialog is shown before it is returned, which starts its load.
    std::unique_ptr<CSettingDlg> makeDialog(Live& live, Model model, int row = 0, int col = 0,
                                            Language language = Language::English)
    {
        CSettingDlg::Params p;
        p.channel = &live.channel;
        p.mainGrid = &live.grid;
        p.post = [&live](std::function<void()> task) { live.tasks.post(std::move(task)); };
        p.model = model;
        p.row = row;
        p.col = col;
        p.language = language;
        auto dialog = std::make_unique<CSettingDlg>(std::move(p));
        dialog->setMessageSink([this](const QString& text) { messages_ << text; });
        dialog->setQuestionSink([this](const QString& text) {
            messages_ << text;
            return answer_;
        });
        dialog->show();
        return dialog;
    }

    // Returns each row, from the top, as its label followed by + if checked or - if unchecked.
    static QStringList labels(QTableWidget* table)
    {
        QStringList l;
        for (int r = 0; r < table->rowCount(); ++r)
            l << table->item(r, 0)->text() + (table->item(r, 0)->checkState() == Qt::Checked ? "+" : "-");
        return l;
    }

private slots:
    // Runs before every test slot, so messages and the answer never carry over from one test to
    // the next.
    void init()
    {
        messages_.clear();
        answer_ = true;
    }

    // Opening shows the stored cell; three reads, Average and Ok store baseline, limits,
    // the threshold in percent and a custom order; the main display follows.
    void singleBoardReadAverageOk()
    {
        Live live("sim:single");
        QVERIFY(live.open());
        Block64 g249 = live.page(layout::kPageGlobal);
        // 0.95 is stored with the Pearson flag set, so the dialog should show 95 with the
        // threshold field enabled.
        bytes::putDouble(g249, layout::global::kPearsonThres, 0.95);
        g249[layout::global::kFlags] |= layout::global::kPearsonEnable;
        QVERIFY(live.channel.WritePageLocked(layout::kPageGlobal, g249));
        QVERIFY(live.start());

        auto dlg = makeDialog(live, Model::Single);
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Baseline setting"));
        QTRY_VERIFY_WITH_TIMEOUT(dlg->loaded(), 5000);
        QCOMPARE(child<QLineEdit>(dlg.get(), "viewMax")->text(), QStringLiteral("4000"));
        QCOMPARE(child<QLineEdit>(dlg.get(), "viewMin")->text(), QStringLiteral("1000"));
        QCOMPARE(child<QLineEdit>(dlg.get(), "percentage")->text(), QStringLiteral("10"));
        QCOMPARE(child<QLineEdit>(dlg.get(), "threshold")->text(), QStringLiteral("95"));
        QVERIFY(child<QLineEdit>(dlg.get(), "threshold")->isEnabled());
        QVERIFY(child<CheckPictureButton>(dlg.get(), "pearson")->isChecked());
        QVERIFY(child<QRadioButton>(dlg.get(), "byPercentage")->isChecked());
        QVERIFY(!child<QRadioButton>(dlg.get(), "byLimits")->isChecked());
        QVERIFY(!child<QCheckBox>(dlg.get(), "customOrder")->isChecked());
        QVERIFY(!child<QLineEdit>(dlg.get(), "order")->isEnabled());
        const Counts storedBase = valuesOf(live.page(layout::kPageReference));
        // Opening loads the cell's stored baseline from the reference page into the working cell
        // and into the AVG row.
        QCOMPARE(dlg->workingCell().base, storedBase);
        auto* avg = child<QTableWidget>(dlg.get(), "averageRow");
        QCOMPARE(avg->item(0, 0)->text(), QStringLiteral("AVG"));
        QCOMPARE(avg->item(0, 1)->text(), QString::number(storedBase[0]));

        // Three reads: labelled 2, 1, 0 from the top, all checked.
        auto* table = child<QTableWidget>(dlg.get(), "rawTable");
        // Each click records one reading. The pause lets the acquisition loop deliver a fresh
        // reading between clicks.
        for (int i = 0; i < 3; ++i) {
            QTest::mouseClick(child<QPushButton>(dlg.get(), "read"), Qt::LeftButton);
            std::this_thread::sleep_for(30ms);  // let the loop deliver another reading
        }
        // The newest reading is on top, so the third read is labelled 2.
        QCOMPARE(labels(table), (QStringList{"2+", "1+", "0+"}));
        // Unchecking a row leaves it out of the mean.
        table->item(1, 0)->setCheckState(Qt::Unchecked);
        // With the middle row unchecked, the mean covers rows 0 and 2 and is truncated by integer
        // division. The limits then follow by percentage. For a base of 2005 at 10 %, the delta is
        // 200.5, giving upper 2205 and lower 1804 after truncation.
        QTest::mouseClick(child<QPushButton>(dlg.get(), "average"), Qt::LeftButton);
        const BarCell work = dlg->workingCell();
        for (int c = 0; c < kChannels; ++c) {
            const long a = table->item(0, c + 1)->text().toLong();
            const long b = table->item(2, c + 1)->text().toLong();
            QCOMPARE(long(work.base[static_cast<std::size_t>(c)]), (a + b) / 2);
            const double delta = work.base[static_cast<std::size_t>(c)] * 10 / 100.0;
            QCOMPARE(long(work.upper[static_cast<std::size_t>(c)]), long(std::trunc(work.base[static_cast<std::size_t>(c)] + delta)));
            QCOMPARE(long(work.lower[static_cast<std::size_t>(c)]), long(std::trunc(work.base[static_cast<std::size_t>(c)] - delta)));
        }
        QCOMPARE(avg->item(0, 1)->text(), QString::number(work.base[0]));

        // Close all masks every channel; a double click on the bar would cycle one.
        QTest::mouseClick(child<QPushButton>(dlg.get(), "closeAll"), Qt::LeftButton);
        // Close all sets state 1 in every channel; channel 7 is checked as a sample.
        QCOMPARE(dlg->workingCell().state[7], std::uint8_t{1});
        QTest::mouseClick(child<QPushButton>(dlg.get(), "openAll"), Qt::LeftButton);
        // Open all undoes the masking. Channel 3 is then set to state 2 directly in the working
        // grid, and Ok must store that in mask byte 3.
        dlg->workingGrid().updateCell(0, [](BarCell& c) { c.state[3] = 2; });

        // The threshold is typed as a percent, so 97.5 must be stored as 0.975.
        child<QLineEdit>(dlg.get(), "threshold")->setText("97.5");
        QTest::mouseClick(child<QCheckBox>(dlg.get(), "customOrder"), Qt::LeftButton);
        QVERIFY(child<QLineEdit>(dlg.get(), "order")->isEnabled());
        child<QLineEdit>(dlg.get(), "order")->setText(QString::fromStdString(FormatChannelOrder(reversedOrder())));
        QSignalSpy stored(dlg.get(), &CSettingDlg::storeFinished);
        QTest::mouseClick(child<QPushButton>(dlg.get(), "ok"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(stored.count(), 1, 5000);
        QCOMPARE(stored.at(0).at(0).toBool(), true);
        // Ok accepts the dialog only after the store signal reports success, and success raises no
        // message.
        QCOMPARE(dlg->result(), int(QDialog::Accepted));
        QVERIFY(messages_.isEmpty());

        // What the tester holds now.
        QCOMPARE(valuesOf(live.page(layout::kPageReference)), work.base);
        QCOMPARE(valuesOf(live.page(layout::kPageUpper)), work.upper);
        QCOMPARE(valuesOf(live.page(layout::kPageLower)), work.lower);
        QCOMPARE(live.page(layout::kPageMask)[3], std::uint8_t{2});
        const GlobalParameters g = decodeGlobal(live.page(layout::kPageGlobal));
        QCOMPARE(g.pearsonThres, 0.975);
        // Type 1 is the percentage mode the dialog opened with.
        QCOMPARE(int(g.type), 1);
        QVERIFY(g.flag(layout::global::kPearsonEnable));
        // The order record is 32 order bytes followed by a flag byte, which is 0x55 while the
        // custom order is in force.
        const Block64 order = live.memory(0x6FC0, 33);
        QCOMPARE(order[0], std::uint8_t{31});
        QCOMPARE(order[31], std::uint8_t{0});
        QCOMPARE(order[32], std::uint8_t{0x55});
        // The main display's cell follows.
        const BarCell main = live.grid.cell(0);
        QCOMPARE(main.base, work.base);
        QCOMPARE(main.order, reversedOrder());
        QCOMPARE(main.state[3], std::uint8_t{2});
        QCOMPARE(main.corrThreshold, 0.975);
        QVERIFY(main.showCorr);
    }

    // Single-channel mode: Average disabled, percentage off and Gaps forced; Apply
    // changes one channel; back to whole-cell restores the stored mode; Ok after the
    // single-channel mode stores the offsets mode.
    void singleChannelMode()
    {
        Live live("sim:single");
        QVERIFY(live.open());
        QVERIFY(live.start());
        auto dlg = makeDialog(live, Model::Single);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->loaded(), 5000);
        auto* percent = child<QRadioButton>(dlg.get(), "byPercentage");
        auto* gaps = child<QRadioButton>(dlg.get(), "byLimits");
        auto* apply = child<QPushButton>(dlg.get(), "apply");
        auto* combo = child<QComboBox>(dlg.get(), "channel");
        // Apply and the channel choice stay disabled until single-channel mode is chosen.
        QVERIFY(!apply->isEnabled() && !combo->isEnabled());

        // Single-channel mode disables Average and the percentage choice, and forces the gaps
        // mode.
        QTest::mouseClick(child<QCheckBox>(dlg.get(), "oneChannel"), Qt::LeftButton);
        QVERIFY(!child<QPushButton>(dlg.get(), "average")->isEnabled());
        QVERIFY(!percent->isEnabled() && !percent->isChecked());
        QVERIFY(!child<QLineEdit>(dlg.get(), "percentage")->isEnabled());
        QVERIFY(gaps->isChecked());
        QVERIFY(apply->isEnabled() && combo->isEnabled());
        QVERIFY(!child<QCheckBox>(dlg.get(), "wholeCell")->isChecked());

        // Apply with no channel chosen only shows a message and changes nothing.
        QTest::mouseClick(apply, Qt::LeftButton);
        QCOMPARE(messages_, QStringList{QStringLiteral("请选择需要单独设置的通道！")});

        const BarCell before = dlg->workingCell();
        // Index 5 is channel 5, so its upper becomes base + 25 and its lower base − 40. Every
        // other channel, and every baseline, stays as it was.
        combo->setCurrentIndex(5);
        child<QLineEdit>(dlg.get(), "offsetLower")->setText("40");
        child<QLineEdit>(dlg.get(), "offsetUpper")->setText("25");
        QTest::mouseClick(apply, Qt::LeftButton);
        const BarCell after = dlg->workingCell();
        for (int c = 0; c < kChannels; ++c) {
            const auto i = static_cast<std::size_t>(c);
            QCOMPARE(after.upper[i], c == 5 ? std::uint16_t(before.base[i] + 25) : before.upper[i]);
            QCOMPARE(after.lower[i], c == 5 ? std::uint16_t(before.base[i] - 40) : before.lower[i]);
        }
        QCOMPARE(after.base, before.base);

        // Whole cell again: the stored mode (percentage), not the last choice.
        QTest::mouseClick(child<QCheckBox>(dlg.get(), "wholeCell"), Qt::LeftButton);
        // Returning to whole cell restores the stored percentage mode even though gaps was forced,
        // and Apply is disabled again.
        QVERIFY(percent->isChecked() && !gaps->isChecked() && percent->isEnabled());
        QVERIFY(child<QPushButton>(dlg.get(), "average")->isEnabled());
        QVERIFY(!apply->isEnabled());

        // Single-channel mode is chosen again before Ok, so type 0 is stored together with the
        // last offsets, 40 and 25.
        QTest::mouseClick(child<QCheckBox>(dlg.get(), "oneChannel"), Qt::LeftButton);
        QSignalSpy stored(dlg.get(), &CSettingDlg::storeFinished);
        QTest::mouseClick(child<QPushButton>(dlg.get(), "ok"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(stored.count(), 1, 5000);
        const GlobalParameters g = decodeGlobal(live.page(layout::kPageGlobal));
        QCOMPARE(int(g.type), 0);
        QCOMPARE(int(g.thresLow), 40);
        QCOMPARE(int(g.thresHigh), 25);
        QCOMPARE(valuesOf(live.page(layout::kPageUpper))[5], std::uint16_t(before.base[5] + 25));
    }

    // A typed number that is not one is named, and nothing reaches the tester; the
    // dialog stays open. One dialog, a table of bad entries.
    void badNumberWritesNothing()
    {
        struct Case {
            const char* edit;
            const char* typed;
            const char* field;
        };
        // Each case gives the edit, the text typed and the field name the message must quote.
        // 70000 is a number but too large for 16 bits, and an empty field counts as not a number.
        const Case cases[] = {
            {"threshold", "abc", "Pearson threshold"},
            {"threshold", "", "Pearson threshold"},
            {"viewMax", "4000x", "View Range Upper"},
            {"viewMin", "70000", "View Range Lower"},
            {"percentage", "ten", "Percentage"},
            {"offsetLower", "1 0", "Lower offset"},
            {"offsetUpper", "+", "Upper offset"},
        };
        Live live("sim:single");
        QVERIFY(live.open());
        QVERIFY(live.start());
        auto dlg = makeDialog(live, Model::Single);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->loaded(), 5000);
        const Block64 before249 = live.page(layout::kPageGlobal);
        const Block64 before251 = live.page(layout::kPageUpper);
        // Close all and a Pearson toggle leave a pending change, so a store that slipped through
        // would show in mask byte 0 or in page 249.
        QTest::mouseClick(child<QPushButton>(dlg.get(), "closeAll"), Qt::LeftButton);
        QTest::mouseClick(child<CheckPictureButton>(dlg.get(), "pearson"), Qt::LeftButton);
        for (const Case& c : cases) {
            messages_.clear();
            auto* edit = child<QLineEdit>(dlg.get(), c.edit);
            // The field's good text is kept and put back after each case, so only one field is bad
            // at a time.
            const QString good = edit->text();
            edit->setText(QString::fromUtf8(c.typed));
            QTest::mouseClick(child<QPushButton>(dlg.get(), "ok"), Qt::LeftButton);
            QCOMPARE(messages_,
                     QStringList{QStringLiteral("\"%1\" does not hold a number. Nothing was changed.").arg(c.field)});
            QVERIFY(dlg->isVisible());
            // The dialog must not be busy, which proves no store started.
            QVERIFY(!dlg->busy());
            edit->setText(good);
        }
        // An empty task is posted and the queue is waited on until idle, so any store posted
        // before it has run by the time the pages are compared.
        live.tasks.post([] {});
        QTRY_VERIFY_WITH_TIMEOUT(!live.tasks.busy(), 2000);  // a store posted by mistake has run
        QCOMPARE(live.page(layout::kPageGlobal), before249);
        QCOMPARE(live.page(layout::kPageUpper), before251);
        QCOMPARE(live.page(layout::kPageMask)[0], std::uint8_t{0});
    }

    // The order field: a number above 31 is refused once per number and the order
    // record stays, while everything else is stored; switching the custom order off
    // writes the previous order with 0xAA and shows the identity.
    void channelOrderRules()
    {
        Live live("sim:single");
        QVERIFY(live.open());
        // A custom order in force: the dialog shows it.
        ChannelOrderRecord record{};
        // The reversed order with 0x55 at byte 32 is written before the station starts, so the
        // dialog opens with the custom order in force.
        const OrderBytes rev = reversedOrder();
        std::copy(rev.begin(), rev.end(), record.begin());
        record[32] = 0x55;
        QVERIFY(live.channel.WriteChannelOrder(0, record));
        QVERIFY(live.start());
        auto dlg = makeDialog(live, Model::Single);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->loaded(), 5000);
        auto* order = child<QLineEdit>(dlg.get(), "order");
        QVERIFY(child<QCheckBox>(dlg.get(), "customOrder")->isChecked() && order->isEnabled());
        QCOMPARE(order->displayText().left(9), QStringLiteral("31,30,29,"));

        // This starts from the identity text. If each entry takes three characters, offsets 12 and
        // 27 are entries 4 and 9, which become 32 and 99. Each out-of-range number raises its own
        // message.
        std::string text = FormatChannelOrder(BarCell::identityOrder());
        text.replace(3 * 4, 2, "32");
        text.replace(3 * 9, 2, "99");
        order->setText(QString::fromStdString(text));
        child<QLineEdit>(dlg.get(), "percentage")->setText("12");
        QSignalSpy stored(dlg.get(), &CSettingDlg::storeFinished);
        QTest::mouseClick(child<QPushButton>(dlg.get(), "ok"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(stored.count(), 1, 5000);
        const QString invalid = QStringLiteral("数据不合法，有大于31或者小于0的序号！");
        // Two refused numbers give two messages, yet the store still succeeds. Percentage 12 is
        // saved while the order record keeps the reversed bytes and 0x55.
        QCOMPARE(messages_, (QStringList{invalid, invalid}));
        QCOMPARE(dlg->result(), int(QDialog::Accepted));
        QCOMPARE(int(decodeGlobal(live.page(layout::kPageGlobal)).percentage), 12);
        QCOMPARE(live.memory(0x6FC0, 33)[0], std::uint8_t{31});
        QCOMPARE(live.memory(0x6FC0, 33)[32], std::uint8_t{0x55});

        // Off: the identity is shown, the record keeps the previous bytes with 0xAA.
        messages_.clear();
        // A second dialog reads the state the first one left on the tester.
        auto second = makeDialog(live, Model::Single);
        QTRY_VERIFY_WITH_TIMEOUT(second->loaded(), 5000);
        // Switching the custom order off writes 0xAA at byte 32 but keeps the previous order
        // bytes, and the display falls back to the identity order.
        QTest::mouseClick(child<QCheckBox>(second.get(), "customOrder"), Qt::LeftButton);
        QSignalSpy stored2(second.get(), &CSettingDlg::storeFinished);
        QTest::mouseClick(child<QPushButton>(second.get(), "ok"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(stored2.count(), 1, 5000);
        const Block64 after = live.memory(0x6FC0, 33);
        QCOMPARE(after[0], std::uint8_t{31});
        QCOMPARE(after[32], std::uint8_t{0xAA});
        QCOMPARE(live.grid.cell(0).order, BarCell::identityOrder());
    }

    // A stored threshold that is not a number shows 0; Average over rows none of which
    // is checked gives "ERR" and the baseline 65535.
    void nanThresholdAndMeanError()
    {
        Live live("sim:single");
        QVERIFY(live.open());
        Block64 g249 = live.page(layout::kPageGlobal);
        // A NaN threshold is stored in page 249 before the station starts.
        bytes::putDouble(g249, layout::global::kPearsonThres, std::nan(""));
        QVERIFY(live.channel.WritePageLocked(layout::kPageGlobal, g249));
        QVERIFY(live.start());
        auto dlg = makeDialog(live, Model::Single);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->loaded(), 5000);
        QCOMPARE(child<QLineEdit>(dlg.get(), "threshold")->text(), QStringLiteral("0"));
        // Loading also replaces the NaN with 0 in the link's copy of page 249.
        QCOMPARE(decodeGlobal(live.channel.page249Copy()).pearsonThres, 0.0);  // the link's copy too

        // An empty table keeps the stored baseline and recomputes the limits from it.
        const Counts stored = dlg->workingCell().base;
        child<QLineEdit>(dlg.get(), "percentage")->setText("150");
        QTest::mouseClick(child<QPushButton>(dlg.get(), "average"), Qt::LeftButton);
        QCOMPARE(dlg->workingCell().base, stored);
        QCOMPARE(dlg->workingCell().lower[0], std::uint16_t(std::trunc(stored[0] - stored[0] * 1.5)));
        QVERIFY(messages_.isEmpty());

        QTest::mouseClick(child<QPushButton>(dlg.get(), "read"), Qt::LeftButton);
        auto* table = child<QTableWidget>(dlg.get(), "rawTable");
        // The only row is unchecked, so no row enters the mean. The message is ERR and the
        // baseline becomes 65535, checked here at channel 9.
        table->item(0, 0)->setCheckState(Qt::Unchecked);
        QTest::mouseClick(child<QPushButton>(dlg.get(), "average"), Qt::LeftButton);
        QCOMPARE(messages_, QStringList{QStringLiteral("ERR")});
        QCOMPARE(dlg->workingCell().base[9], std::uint16_t{65535});
    }

    // Save and Load of the raw-data table in the folder "rawdata" of the current directory.
    void rawDataFiles()
    {
        QTemporaryDir dir;
        const QString previous = QDir::currentPath();
        // The current directory moves to a temporary one, since the files go into rawdata under
        // it.
        QVERIFY(QDir::setCurrent(dir.path()));
        Live live("sim:single");
        QVERIFY(live.open());
        QVERIFY(live.start());
        auto dlg = makeDialog(live, Model::Single);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->loaded(), 5000);
        auto* table = child<QTableWidget>(dlg.get(), "rawTable");

        // A missing file: said, and the recorded rows stay.
        QTest::mouseClick(child<QPushButton>(dlg.get(), "read"), Qt::LeftButton);
        // Load asks first, and the answer is yes, then reports the missing file. The one recorded
        // row stays.
        QTest::mouseClick(child<QPushButton>(dlg.get(), "load"), Qt::LeftButton);
        QCOMPARE(messages_, (QStringList{QStringLiteral("真正需要重新载入？"), QStringLiteral("文件不存在")}));
        QCOMPARE(table->rowCount(), 1);

        for (int i = 0; i < 2; ++i)
            QTest::mouseClick(child<QPushButton>(dlg.get(), "read"), Qt::LeftButton);
        table->item(1, 0)->setCheckState(Qt::Unchecked);
        // The first-channel values of the top and bottom rows are kept to trace where Save and
        // Load put them.
        const QString top = table->item(0, 1)->text();
        const QString bottom = table->item(2, 1)->text();
        QTest::mouseClick(child<QPushButton>(dlg.get(), "save"), Qt::LeftButton);
        const std::string saved = readFile("rawdata/rawdata_0_0.csv");
        QCOMPARE(QString::fromStdString(saved.substr(0, 4)), QStringLiteral("0,1,"));
        QVERIFY(saved.find("\r\n1,0,") != std::string::npos);
        QVERIFY(saved.find("\r\n2,1," + bottom.toStdString() + ",") != std::string::npos);
        // Every line, the last one included, ends in CRLF.
        QCOMPARE(saved.substr(saved.size() - 2), std::string("\r\n"));

        // Cancel on the question leaves the table; OK reloads it reversed.
        messages_.clear();
        // Answering no to the question leaves the table as it was.
        answer_ = false;
        QTest::mouseClick(child<QPushButton>(dlg.get(), "load"), Qt::LeftButton);
        QCOMPARE(labels(table), (QStringList{"2+", "1-", "0+"}));
        answer_ = true;
        QTest::mouseClick(child<QPushButton>(dlg.get(), "load"), Qt::LeftButton);
        // Load puts the lines back in reverse order. The labels read the same, but the bottom
        // value is now on top and the top value at the bottom.
        QCOMPARE(labels(table), (QStringList{"2+", "1-", "0+"}));
        QCOMPARE(table->item(0, 1)->text(), bottom);
        QCOMPARE(table->item(2, 1)->text(), top);

        // A bad line is named; the good ones load.
        {
            std::ofstream out("rawdata/rawdata_0_0.csv", std::ios::binary | std::ios::trunc);
            // The file's second line is replaced by one with only two values, so it is no longer a
            // raw-data row; the first and third lines are kept.
            out << saved.substr(0, saved.find("\r\n") + 2) << "1,1,7,8\r\n" << saved.substr(saved.find("\r\n2,") + 2);
        }
        messages_.clear();
        QTest::mouseClick(child<QPushButton>(dlg.get(), "load"), Qt::LeftButton);
        QCOMPARE(messages_.size(), 2);
        QVERIFY2(messages_[1].endsWith(QStringLiteral("rawdata_0_0.csv: not loaded, these lines are not raw-data rows: 2")),
                 qPrintable(messages_[1]));
        QCOMPARE(labels(table), (QStringList{"2+", "0+"}));

        // A folder that cannot be created: named, nothing saved, the table kept.
        QVERIFY(QDir("rawdata").removeRecursively());
        // A plain file named rawdata blocks creating the folder, so Save must report it and keep
        // the table's two rows.
        QVERIFY(QFile("rawdata").open(QIODevice::WriteOnly));  // a file where the folder should be
        messages_.clear();
        QTest::mouseClick(child<QPushButton>(dlg.get(), "save"), Qt::LeftButton);
        QCOMPARE(messages_.size(), 1);
        QVERIFY2(messages_[0].contains(QStringLiteral("rawdata")), qPrintable(messages_[0]));
        QCOMPARE(table->rowCount(), 2);
        QVERIFY(QDir::setCurrent(previous));
    }

    // A transfer that fails during Ok is told, the dialog stays open and nothing
    // claims to be stored.
    void failedTransferIsTold()
    {
        Live live("sim:single");
        QVERIFY(live.open());
        QVERIFY(live.start());
        auto dlg = makeDialog(live, Model::Single);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->loaded(), 5000);
        // Unplugging the virtual tester makes the transfers during Ok fail.
        live.tester->control("unplug");
        QSignalSpy stored(dlg.get(), &CSettingDlg::storeFinished);
        QTest::mouseClick(child<QPushButton>(dlg.get(), "ok"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(stored.count(), 1, 5000);
        // The store reports failure and one message names the failing page. The dialog stays open
        // with Ok enabled, so the store can be tried again.
        QCOMPARE(stored.at(0).at(0).toBool(), false);
        QCOMPARE(messages_.size(), 1);
        QVERIFY2(messages_[0].contains(QStringLiteral("(page 253)")), qPrintable(messages_[0]));
        QVERIFY(dlg->isVisible());
        QVERIFY(child<QPushButton>(dlg.get(), "ok")->isEnabled());
    }

    // Multi-board model, grid 2 × 3, cell (1, 2): k = 5, block 5 at 0x0600, order record
    // at 0x7100; the live values are those of the cell expand table entry 5 names.
    void multiBoardCell()
    {
        Live live("sim:multi");
        QVERIFY(live.open());
        // Live values are awaited in the display cell for row 1, column 2.
        const int display = BarGrid::storageIndex(1, 2);
        QVERIFY(live.start(display));
        auto dlg = makeDialog(live, Model::Multi, 1, 2);
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Row 1,Col 2 Baseline setting"));
        // A Chinese dialog is opened only to check its title, then rejected.
        auto zh = makeDialog(live, Model::Multi, 1, 2, Language::Chinese);
        QCOMPARE(zh->windowTitle(), QStringLiteral("1行,2列基准值设置"));
        zh->reject();
        QTRY_VERIFY_WITH_TIMEOUT(dlg->loaded(), 5000);
        // On this model the baseline comes from block 5 at 0x0600, not from the reference page.
        QCOMPARE(dlg->workingCell().base, valuesOf(live.memory(0x0600, 64)));
        QVERIFY(dlg->workingCell().value[0] != 0);

        child<QLineEdit>(dlg.get(), "viewMax")->setText("5000");
        // Gaps mode is chosen with an upper offset of 77. After Ok, the board record at 0x06E0
        // must hold offset type 0, offset 77 and view max 5000.
        QTest::mouseClick(child<QRadioButton>(dlg.get(), "byLimits"), Qt::LeftButton);
        child<QLineEdit>(dlg.get(), "offsetUpper")->setText("77");
        QTest::mouseClick(child<QPushButton>(dlg.get(), "read"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(dlg.get(), "average"), Qt::LeftButton);
        QTest::mouseClick(child<QCheckBox>(dlg.get(), "customOrder"), Qt::LeftButton);
        child<QLineEdit>(dlg.get(), "order")->setText(QString::fromStdString(FormatChannelOrder(reversedOrder())));
        const BarCell work = dlg->workingCell();
        QSignalSpy stored(dlg.get(), &CSettingDlg::storeFinished);
        QTest::mouseClick(child<QPushButton>(dlg.get(), "ok"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(stored.count(), 1, 5000);
        // The upper limits follow in the next 64 bytes, at 0x0640.
        QCOMPARE(valuesOf(live.memory(0x0600, 64)), work.base);
        QCOMPARE(valuesOf(live.memory(0x0640, 64)), work.upper);
        const BoardParameters bp = decodeBoardParameters(live.memory(0x06E0, 23));
        QCOMPARE(int(bp.viewMax), 5000);
        QCOMPARE(int(bp.offsetType), 0);
        QCOMPARE(int(bp.offsetUpper), 77);
        // This cell's order record is at 0x7100, with flag 0x55 and the reversed order.
        QCOMPARE(live.memory(0x7100, 33)[32], std::uint8_t{0x55});
        QCOMPARE(live.memory(0x7100, 33)[0], std::uint8_t{31});
        const BarCell main = live.grid.cell(display);
        QCOMPARE(main.base, work.base);
        QCOMPARE(main.viewMax, 5000.0);
        QCOMPARE(main.order, reversedOrder());
    }

    // The threshold shows and reads back with a decimal point whatever the user's
    // locale: under a comma locale a stored 0.975 shows 97.5 and Ok stores it
    // unchanged; a typed decimal comma is taken too.
    void thresholdUnderACommaLocale()
    {
        // The previous locale is kept as a copy. The guard restores it and clears LOCPATH however
        // the test ends, QSKIP included.
        const std::string previous = std::setlocale(LC_ALL, nullptr);
        QTemporaryDir locales;
        const auto restore = qScopeGuard([&] {
            std::setlocale(LC_ALL, previous.c_str());
            qunsetenv("LOCPATH");
        });
        // Where de_DE is missing, localedef builds it into a temporary folder and LOCPATH points
        // the C library there. If the locale still cannot be set, the test is skipped.
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
            // No German locale installed: build one for this test alone.
            QProcess::execute(QStringLiteral("localedef"),
                              {"-i", "de_DE", "-f", "UTF-8", locales.filePath(QStringLiteral("de_DE.UTF-8"))});
            qputenv("LOCPATH", locales.path().toLocal8Bit());
            if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
                QSKIP("no locale with a decimal comma on this machine (localedef and de_DE missing)");
        }
        char probe[16];
        // The probe confirms printf now writes a decimal comma, so a decimal point in the dialog
        // shows its threshold text does not follow the C locale.
        std::snprintf(probe, sizeof probe, "%g", 97.5);
        QCOMPARE(QString::fromLatin1(probe), QStringLiteral("97,5"));  // the C library writes a comma now

        Live live("sim:single");
        QVERIFY(live.open());
        Block64 g249 = live.page(layout::kPageGlobal);
        bytes::putDouble(g249, layout::global::kPearsonThres, 0.975);
        QVERIFY(live.channel.WritePageLocked(layout::kPageGlobal, g249));
        QVERIFY(live.start());
        // The first pass leaves the shown 97.5 as it is and expects 0.975 stored unchanged. The
        // second types 98,25 and expects 0.9825.
        for (const QString& typed : {QString(), QStringLiteral("98,25")}) {
            auto dlg = makeDialog(live, Model::Single);
            QTRY_VERIFY_WITH_TIMEOUT(dlg->loaded(), 5000);
            if (typed.isEmpty())
                QCOMPARE(child<QLineEdit>(dlg.get(), "threshold")->text(), QStringLiteral("97.5"));
            else
                child<QLineEdit>(dlg.get(), "threshold")->setText(typed);
            QSignalSpy stored(dlg.get(), &CSettingDlg::storeFinished);
            QTest::mouseClick(child<QPushButton>(dlg.get(), "ok"), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(stored.count(), 1, 5000);
            QVERIFY(messages_.isEmpty());
            QCOMPARE(decodeGlobal(live.page(layout::kPageGlobal)).pearsonThres, typed.isEmpty() ? 0.975 : 0.9825);
        }
    }

    // A board parameter record whose threshold is not a number: the dialog shows 0 and
    // the link's copy of the record holds 0 as well (single-board: see nanThresholdAndMeanError).
    void nanThresholdInTheBoardRecord()
    {
        Live live("sim:multi");
        QVERIFY(live.open());
        {
            // Board record 0 is read, given a NaN threshold, encoded and written back, all under
            // the page lock.
            std::lock_guard lock(live.channel.pageLock());
            QVERIFY(live.channel.ReadBoardParameters(0));
            BoardParameterRecord record = live.channel.boardParameters();
            BoardParameters bp = decodeBoardParameters(record);
            bp.pearsonThres = std::nan("");
            encodeBoardParameters(bp, record);
            live.channel.setBoardParameters(record);
            QVERIFY(live.channel.WriteBoardParameters(0));
        }
        QVERIFY(live.start());
        auto dlg = makeDialog(live, Model::Multi, 0, 0);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->loaded(), 5000);
        QCOMPARE(child<QLineEdit>(dlg.get(), "threshold")->text(), QStringLiteral("0"));
        // Loading replaces the NaN in the link's copy of the board record.
        QVERIFY(!std::isnan(decodeBoardParameters(live.channel.boardParameters()).pearsonThres));
    }

    // The single-board model has one cell: its raw-data file is rawdata_0_0.csv
    // whichever cell the dialog was opened from.
    void singleBoardRawDataFileIsAlwaysCellZero()
    {
        QTemporaryDir dir;
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        // The guard restores the current directory however the test ends.
        const auto back = qScopeGuard([&] { QDir::setCurrent(previous); });
        Live live("sim:single");
        QVERIFY(live.open());
        QVERIFY(live.start());
        // The dialog is opened from row 2, column 3 on the single board, yet the file must still
        // be rawdata_0_0.csv.
        auto dlg = makeDialog(live, Model::Single, 2, 3);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->loaded(), 5000);
        QTest::mouseClick(child<QPushButton>(dlg.get(), "read"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(dlg.get(), "save"), Qt::LeftButton);
        QVERIFY(QFile::exists(QStringLiteral("rawdata/rawdata_0_0.csv")));
        QVERIFY(!QFile::exists(QStringLiteral("rawdata/rawdata_2_3.csv")));
    }

    // Unequal offsets go to their own fields, Average in the offsets mode adds the upper
    // one and subtracts the lower one, and Ok stores each where it came from.
    void unequalOffsetsKeepTheirPlaces()
    {
        Live live("sim:single");
        QVERIFY(live.open());
        Block64 g249 = live.page(layout::kPageGlobal);
        GlobalParameters g = decodeGlobal(g249);
        // Gaps mode with lower offset 30 and upper offset 70 is stored before the station starts,
        // so each offset should open in its own field.
        g.thresLow = 30;
        g.thresHigh = 70;
        g.type = 0;
        encodeGlobal(g, g249);
        QVERIFY(live.channel.WritePageLocked(layout::kPageGlobal, g249));
        QVERIFY(live.start());
        auto dlg = makeDialog(live, Model::Single);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->loaded(), 5000);
        QCOMPARE(child<QLineEdit>(dlg.get(), "offsetLower")->text(), QStringLiteral("30"));
        QCOMPARE(child<QLineEdit>(dlg.get(), "offsetUpper")->text(), QStringLiteral("70"));
        QVERIFY(child<QRadioButton>(dlg.get(), "byLimits")->isChecked());
        // Average in gaps mode sets upper to base + 70 and lower to base − 30; a base of 2000
        // gives 2070 and 1970.
        QTest::mouseClick(child<QPushButton>(dlg.get(), "average"), Qt::LeftButton);
        const BarCell work = dlg->workingCell();
        for (std::size_t c = 0; c < work.base.size(); ++c) {
            QCOMPARE(int(work.upper[c]), work.base[c] + 70);
            QCOMPARE(int(work.lower[c]), work.base[c] - 30);
        }
        QSignalSpy stored(dlg.get(), &CSettingDlg::storeFinished);
        QTest::mouseClick(child<QPushButton>(dlg.get(), "ok"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(stored.count(), 1, 5000);
        const GlobalParameters after = decodeGlobal(live.page(layout::kPageGlobal));
        QCOMPARE(int(after.thresLow), 30);
        QCOMPARE(int(after.thresHigh), 70);
    }

    // Multi-board model with an expand table that is not the identity: the live values
    // are those of the display cell that the table's entry k names, not of the cell the
    // dialog was opened for.
    void multiBoardLiveValuesFollowTheExpandTable()
    {
        Live live("sim:multi");
        QVERIFY(live.open());
        // Entries 0 and 5 trade places: grid cell (1, 2) (k = 5) shows at display (0, 0).
        QVERIFY(live.channel.SetExpandTableEntry(0, 1, 2, 0, 0));
        QVERIFY(live.channel.SetExpandTableEntry(5, 0, 0, 1, 2));
        // The dialog is opened for row 1, column 2, but after the swap its live values must come
        // from display cell (0, 0).
        const int shown = BarGrid::storageIndex(0, 0);
        const int other = BarGrid::storageIndex(1, 2);
        QVERIFY(live.start(shown));
        // Waits until the other cell has values as well, so both sums below compare real readings.
        QTRY_VERIFY_WITH_TIMEOUT(live.grid.cell(other).value[0] != 0, 5000);
        auto dlg = makeDialog(live, Model::Multi, 1, 2);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->loaded(), 5000);
        const Counts value = dlg->workingCell().value;
        // Sums the absolute per-channel differences against each display cell. The dialog's values
        // must be closer to the cell that entry 5 now names.
        long toShown = 0, toOther = 0;
        for (std::size_t c = 0; c < value.size(); ++c) {
            toShown += std::abs(long(value[c]) - long(live.grid.cell(shown).value[c]));
            toOther += std::abs(long(value[c]) - long(live.grid.cell(other).value[c]));
        }
        QVERIFY2(toShown < toOther, qPrintable(QStringLiteral("%1 vs %2").arg(toShown).arg(toOther)));
    }

    // Ok's wire traffic, every written byte with its index, against the reviewed text.
    void okTranscript_data()
    {
        // The model is carried as an int column and cast back in okTranscript.
        QTest::addColumn<int>("model");
        QTest::addColumn<QString>("name");
        QTest::newRow("single") << int(sim::Model::Single) << "setting_ok_single";
        QTest::newRow("multi 2x3 cell 1,2") << int(sim::Model::Multi) << "setting_ok_multi_1_2";
    }
    void okTranscript()
    {
        QFETCH(int, model);
        QFETCH(QString, name);
        const bool multi = model == int(sim::Model::Multi);
        test::Rig rig(static_cast<sim::Model>(model));
        // The copies the window would hold after connecting.
        QVERIFY(rig.channel.ReadPage249Copy());
        // Both copies are read before the transcript is cleared, so these reads do not appear in
        // it.
        QVERIFY(rig.channel.ReadExpandTable());
        TaskQueue tasks;
        CSettingDlg::Params p;
        p.channel = &rig.channel;
        p.mainGrid = &rig.grid;
        p.post = [&tasks](std::function<void()> t) { tasks.post(std::move(t)); };
        p.model = multi ? Model::Multi : Model::Single;
        p.row = multi ? 1 : 0;
        p.col = multi ? 2 : 0;
        CSettingDlg dlg(std::move(p));
        dlg.setMessageSink([this](const QString& t) { messages_ << t; });
        dlg.show();
        QTRY_VERIFY_WITH_TIMEOUT(dlg.loaded(), 5000);

        // Fixed edits: offsets mode, a masked channel, a custom order 31..0.
        dlg.workingGrid().updateCell(0, [](BarCell& c) {
            // Cell 0 of the working grid gets fixed base, upper and lower values, and channel 1 is
            // closed, so the bytes written are the same on every run.
            for (int i = 0; i < kChannels; ++i) {
                c.base[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(2000 + i);
                c.upper[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(2100 + i);
                c.lower[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(1900 + i);
            }
            c.state[1] = 1;
        });
        child<QLineEdit>(&dlg, "viewMax")->setText("4500");
        child<QLineEdit>(&dlg, "viewMin")->setText("500");
        QTest::mouseClick(child<QRadioButton>(&dlg, "byLimits"), Qt::LeftButton);
        child<QLineEdit>(&dlg, "percentage")->setText("15");
        child<QLineEdit>(&dlg, "offsetLower")->setText("120");
        child<QLineEdit>(&dlg, "offsetUpper")->setText("-1");
        QTest::mouseClick(child<CheckPictureButton>(&dlg, "pearson"), Qt::LeftButton);
        child<QLineEdit>(&dlg, "threshold")->setText("97.5");
        QTest::mouseClick(child<QCheckBox>(&dlg, "customOrder"), Qt::LeftButton);
        child<QLineEdit>(&dlg, "order")->setText(QString::fromStdString(FormatChannelOrder(reversedOrder())));

        rig.transcript.clear();
        // From here on written bytes are shown, so the transcript holds every byte Ok writes.
        rig.transcript.setShowWrittenBytes(true);
        QSignalSpy stored(&dlg, &CSettingDlg::storeFinished);
        QTest::mouseClick(child<QPushButton>(&dlg, "ok"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(stored.count(), 1, 5000);
        QVERIFY(stored.at(0).at(0).toBool());
        QVERIFY(messages_.isEmpty());
        // The queue is stopped after the store finishes, so no task adds traffic while the
        // transcript is read.
        tasks.stop();

        const std::string path = std::string(QM_DIALOG_TRANSCRIPTS) + "/" + name.toStdString() + ".txt";
        const std::string got = rig.transcript.text();
        // With QM_UPDATE_TRANSCRIPTS set, the transcript file is rewritten and the test is skipped
        // instead of compared.
        if (qEnvironmentVariableIsSet("QM_UPDATE_TRANSCRIPTS")) {
            std::ofstream(path) << got;
            QSKIP("transcript rewritten");
        }
        // A missing transcript file reads as empty, so the comparison fails.
        QCOMPARE(QString::fromStdString(got), QString::fromStdString(readFile(path)));
    }
};

QTEST_MAIN(SettingDlgTest)
#include "SettingDlgTest.moc"
