// The expand board setting, delay counter and recovery dialogs on the virtual tester,
// with their tester work on a task queue as in the station.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "EngineHarness.h"
#include "engine/TaskQueue.h"
#include "config/Layout.h"
#include "dialogs/CDelayCounterDlg.h"
#include "dialogs/CEditListCtrl.h"
#include "dialogs/CExpandDlg.h"
#include "dialogs/CRecoverTools.h"
#include "devices/DeviceFactory.h"
#include "sim/SimBackend.h"

using namespace qm;
using namespace qm::dialogs;

namespace {

// Upper bound in milliseconds for every polling wait below; the tester work runs on a task queue,
// so each check of its outcome waits rather than reading at once.
constexpr int kTimeout = 10000;

// Gives the English text for an id, which the dialogs are expected to show, so buttons and
// messages can be matched against it.
QString uiText(TextId id)
{
    return QString::fromUtf8(text(Language::English, id).data());
}

// Finds the push buttons whose caption equals the English text of id and returns the which-th one,
// counting from the top. It returns null when there are fewer matches, so which = 1 picks the
// lower of two buttons with the same caption.
QPushButton* button(QWidget& dialog, TextId id, int which = 0)
{
    QList<QPushButton*> found;
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        if (b->text() == uiText(id))
            found.append(b);
    // Sorting by y gives duplicate captions a stable order by screen position; findChildren makes
    // no promise about order.
    std::sort(found.begin(), found.end(), [](QPushButton* a, QPushButton* b) { return a->y() < b->y(); });
    return which < found.size() ? found[which] : nullptr;
}

// A dialog's surroundings: the virtual tester behind a recording link, a task queue,
// and the messages the dialog showed.
struct Bench {
    // The rig is built for the given model, so each test starts from that model's factory state.
    explicit Bench(sim::Model model) : rig(model) {}
    // Handed to each dialog as its way to run tester work; every task is posted to this bench's
    // queue rather than run on the caller's thread.
    TaskRunner runner()
    {
        return [this](std::function<void()> t) { tasks.post(std::move(t)); };
    }
    // Records each message a dialog would show, so tests compare the exact list instead of opening
    // message boxes.
    MessageSink sink()
    {
        return [this](QWidget*, const QString& t) { messages.append(t); };
    }
    // Reads one 64-byte page straight from the rig. QVERIFY returns from the function it sits in,
    // so it is wrapped in a void lambda; a failed read records a failure and the zero-filled block
    // is still returned.
    Block64 page(std::uint8_t number)
    {
        Block64 bytes{};
        [&] { QVERIFY(rig.channel.ReadPageLocked(number, bytes)); }();
        return bytes;
    }
    // Writes a page behind the dialog's back, so a later dialog read sees the changed bytes.
    void setPage(std::uint8_t number, const Block64& bytes)
    {
        [&] { QVERIFY(rig.channel.WritePageLocked(number, bytes)); }();
    }
    // Reads the whole 256-byte expand table through the channel and returns its cached copy; tests
    // compare snapshots of it to prove what a step did or left alone.
    std::array<std::uint8_t, 256> table()
    {
        [&] { QVERIFY(rig.channel.ReadExpandTable()); }();
        return rig.channel.expandTable();
    }
    // True when any transcript line starts with "Write" (rfind at position 0 matches only a
    // prefix). Tests clear the transcript first so that only the step under test counts.
    bool wrote() const
    {
        for (const std::string& l : rig.transcript.lines())
            if (l.rfind("Write", 0) == 0)
                return true;
        return false;
    }

    test::Rig rig;
    // Members are destroyed in reverse order, so the queue goes before the rig that its tasks use.
    TaskQueue tasks;  // after the rig: stopped first
    QStringList messages;
};

// Polls, while processing events, until the dialog's queued tester work has ended, failing after
// kTimeout.
template <typename Dialog>
void waitIdle(Dialog& d)
{
    QTRY_VERIFY_WITH_TIMEOUT(!d.busy(), kTimeout);
}

// Collects one list row's cell texts from left to right, so a whole row is compared in one step.
QStringList rowTexts(CEditListCtrl& list, int row)
{
    QStringList t;
    for (int c = 0; c < list.columnCount(); ++c)
        t << list.cellText(row, c);
    return t;
}

// Same lookup as uiText; used where a message may come in either language.
QString english(TextId id)
{
    return QString::fromUtf8(text(Language::English, id).data());
}

}  // namespace

// Runs the expand board, delay counter and recovery dialogs against the virtual tester, both
// answering and silent. Each slot builds its own bench or backend, so no state carries between
// tests.
class SetupDialogsTest : public QObject {
    Q_OBJECT
private slots:
    // The opening read fills the fields: address 1 shows the second board, 0x71 = 113, and the
    // unused address 7 shows 0. The list has one row per grid cell, 2 × 3 = 6.
    void expandDialogOpensWithTheTestersSetUp()
    {
        Bench b(sim::Model::Multi);  // factory: 2 boards at 0x70, 0x71, 2 rows, 3 columns
        CExpandDlg d(b.rig.channel, b.runner());
        waitIdle(d);
        QCOMPARE(d.windowTitle(), QStringLiteral("Expand board setting"));
        QCOMPARE(d.boardCountEdit().text(), QStringLiteral("2"));
        QCOMPARE(d.addressEdit(1).text(), QStringLiteral("113"));
        QCOMPARE(d.addressEdit(7).text(), QStringLiteral("0"));
        QCOMPARE(d.rowsEdit().text(), QStringLiteral("2"));
        QCOMPARE(d.colsEdit().text(), QStringLiteral("3"));
        QCOMPARE(d.mappingList().columnCount(), 5);
        QCOMPARE(d.mappingList().rowCount(), 6);
        QCOMPARE(rowTexts(d.mappingList(), 4), QStringList({"4", "1", "1", "1", "1"}));
    }

    // Only refresh(0, 0) rereads the tester. The page is changed after the first load, so a reload
    // shows up as the new 1 × 4 grid.
    void refreshReloadsOnlyWithBothParametersZero()
    {
        Bench b(sim::Model::Multi);
        CExpandDlg d(b.rig.channel, b.runner());
        waitIdle(d);
        Block64 global = b.page(layout::kPageGlobal);
        global[25] = 4;  // columns
        global[26] = 1;  // rows
        b.setPage(layout::kPageGlobal, global);

        // Nonzero arguments must neither start work nor rebuild the list; the list keeping its 6
        // rows shows the stored change went unread.
        d.refresh(1, 0);
        d.refresh(0, 7);
        QVERIFY(!d.busy());  // nothing was asked of the tester
        QCOMPARE(d.mappingList().rowCount(), 6);

        // The reread grid is 1 row × 4 columns, so the list shrinks to 4 rows.
        d.refresh(0, 0);
        waitIdle(d);
        QCOMPARE(d.mappingList().columnCount(), 5);
        QCOMPARE(d.mappingList().rowCount(), 4);
        QCOMPARE(d.colsEdit().text(), QStringLiteral("4"));
        QCOMPARE(rowTexts(d.mappingList(), 3), QStringList({"3", "1", "0", "1", "0"}));  // as the table holds it
    }

    // Save&Apply rebuilds the list at once and writes only the grid bytes; Save then writes the
    // table with progress.
    void saveAndApplyThenSaveWritesTheDefaultMappingWithProgress()
    {
        Bench b(sim::Model::Multi);
        CExpandDlg d(b.rig.channel, b.runner());
        d.setMessageSink(b.sink());
        waitIdle(d);
        const auto before = b.table();
        d.rowsEdit().setText(QStringLiteral("3"));
        d.colsEdit().setText(QStringLiteral("4"));
        QTest::mouseClick(button(d, TextId::ExpandSaveApply), Qt::LeftButton);
        // Checked before waiting: the list is refilled before the write finishes. 3 × 4 = 12 rows;
        // row 8 is r = 8 / 4 = 2, c = 0, board 8 / 8 = 1, port 0.
        QCOMPARE(d.mappingList().rowCount(), 12);
        QCOMPARE(rowTexts(d.mappingList(), 8), QStringList({"8", "2", "0", "1", "0"}));
        waitIdle(d);
        const Block64 global = b.page(layout::kPageGlobal);
        QCOMPARE(int(global[25]), 4);
        QCOMPARE(int(global[26]), 3);
        QVERIFY(b.table() == before);  // the table waits for Save

        // The spy is made after Save&Apply has ended, so it sees only Save's progress, which must
        // end at the row count, 12.
        QSignalSpy progress(&d.progress(), &QProgressBar::valueChanged);
        QTest::mouseClick(button(d, TextId::ExpandSave), Qt::LeftButton);
        QVERIFY(d.busy());
        waitIdle(d);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().at(0).toInt(), 12);
        QCOMPARE(d.progress().maximum(), 12);
        const auto after = b.table();
        // Each row takes 4 table bytes in the order row, column, board, port, matching the default
        // mapping; for n = 5 that is 1, 1, 0, 5.
        for (int n = 0; n < 12; ++n) {
            const std::array<std::uint8_t, 4> want = {std::uint8_t(n / 4), std::uint8_t(n % 4), std::uint8_t(n / 8),
                                                      std::uint8_t(n % 8)};
            QVERIFY2(std::equal(want.begin(), want.end(), after.begin() + 4 * n), qPrintable(QString::number(n)));
        }
        // 12 rows use bytes 0 to 47; the rest of the table must be left as it was.
        QVERIFY(std::equal(after.begin() + 48, after.end(), before.begin() + 48));
        QVERIFY(b.messages.isEmpty());
    }

    // Each row pairs typed rows and columns with the button that submits them.
    void gridsTheDisplayCannotHoldAreRefused_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("cols");
        QTest::addColumn<bool>("ok");  // OK instead of Save&Apply
        QTest::newRow("nine rows") << "9" << "3" << false;
        QTest::newRow("nine columns at OK") << "2" << "9" << true;
        QTest::newRow("negative") << "-1" << "3" << true;
        // 264 − 256 = 8 would fit in one byte, but the typed value itself must be checked, not its
        // truncation.
        QTest::newRow("low byte fits, typed does not") << "264" << "1" << false;
    }
    void gridsTheDisplayCannotHoldAreRefused()
    {
        QFETCH(QString, rows);
        QFETCH(QString, cols);
        QFETCH(bool, ok);
        Bench b(sim::Model::Multi);
        CExpandDlg d(b.rig.channel, b.runner());
        d.setMessageSink(b.sink());
        waitIdle(d);
        // Clearing after the opening read means wrote() sees only what the refused button might
        // have sent.
        b.rig.transcript.clear();
        QSignalSpy accepted(&d, &QDialog::accepted);
        d.rowsEdit().setText(rows);
        d.colsEdit().setText(cols);
        QTest::mouseClick(button(d, ok ? TextId::ExpandOk : TextId::ExpandSaveApply), Qt::LeftButton);
        waitIdle(d);
        // Every case must give exactly one refusal message, leave the 6-row list as it is, not
        // close the dialog and send no write.
        QCOMPARE(b.messages, QStringList{uiText(TextId::ExpandGridRefused)});
        QCOMPARE(d.mappingList().rowCount(), 6);
        QVERIFY(accepted.isEmpty());
        QVERIFY2(!b.wrote(), b.rig.transcript.text().c_str());
    }

    // Editing a cell commits with Enter without closing the dialog; OK then writes the board count
    // and address fields.
    void enterInTheListStoresTheCellAndOkStoresTheFields()
    {
        Bench b(sim::Model::Multi);
        CExpandDlg d(b.rig.channel, b.runner());
        d.show();
        d.activateWindow();
        // Key events reach the editor only in the active window, so the test waits for activation.
        QVERIFY(QTest::qWaitForWindowActive(&d));
        waitIdle(d);
        CEditListCtrl& list = d.mappingList();
        // Cell (2, 4), the last column of the third row; after the two clicks on its centre the
        // test expects a line editor to be open in the viewport.
        const QPoint cell = list.visualRect(list.model()->index(2, 4)).center();
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell);
        auto* editor = list.viewport()->findChild<QLineEdit*>();
        QVERIFY(editor != nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("7"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(list.cellText(2, 4), QStringLiteral("7"));
        QVERIFY(d.isVisible());  // Enter ended the edit, not the dialog

        QSignalSpy accepted(&d, &QDialog::accepted);
        d.boardCountEdit().setText(QStringLiteral("3"));
        // The typed 300 should be stored as its low byte, 300 − 256 = 44, in byte 19, the byte the
        // test expects for address field 2.
        d.addressEdit(2).setText(QStringLiteral("300"));
        QTest::mouseClick(button(d, TextId::ExpandOk), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(accepted.size(), 1, kTimeout);
        const Block64 global = b.page(layout::kPageGlobal);
        QCOMPARE(int(global[16]), 3);
        QCOMPARE(int(global[19]), 44);
    }

    // stored is the mode byte before opening; mode and count are the bytes 38 and 39 expected
    // after OK.
    void delayCounterShowsAndWritesItsTwoBytes_data()
    {
        QTest::addColumn<int>("stored");  // byte 38 before
        QTest::addColumn<bool>("check");
        QTest::addColumn<QString>("typed");  // empty: keep the count shown
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("count");
        // Checked with 300 typed: mode 0x55 and count 300 − 256 = 44.
        QTest::newRow("on, 300") << 0x30 << true << "300" << 0x55 << 44;
        // A mode byte other than 0x55 opens unchecked; OK writes 0x30 and keeps the shown count,
        // 9.
        QTest::newRow("other value opens unchecked, OK writes off") << 0x41 << false << "" << 0x30 << 9;
        // Unchecked but with "-1" typed, the count byte becomes the low byte of −1, 255.
        QTest::newRow("off keeps the typed count") << 0x55 << false << "-1" << 0x30 << 255;
    }
    void delayCounterShowsAndWritesItsTwoBytes()
    {
        QFETCH(int, stored);
        QFETCH(bool, check);
        QFETCH(QString, typed);
        QFETCH(int, mode);
        QFETCH(int, count);
        Bench b(sim::Model::Single);
        Block64 status = b.page(layout::kPageStatus);
        status[38] = std::uint8_t(stored);
        // The count is preset to 9 so the dialog's shown text can be checked against it.
        status[39] = 9;
        b.setPage(layout::kPageStatus, status);

        CDelayCounterDlg d(b.rig.channel, b.runner());
        waitIdle(d);
        // The box is checked, and the count editable, only when the stored mode is exactly 0x55.
        QCOMPARE(d.enableBox().isChecked(), stored == 0x55);
        QCOMPARE(d.countEdit().isEnabled(), stored == 0x55);
        QCOMPARE(d.countEdit().text(), QStringLiteral("9"));
        d.enableBox().setChecked(check);
        QCOMPARE(d.countEdit().isEnabled(), check);
        if (!typed.isEmpty())
            d.countEdit().setText(typed);
        QSignalSpy accepted(&d, &QDialog::accepted);
        d.accept();
        QTRY_COMPARE_WITH_TIMEOUT(accepted.size(), 1, kTimeout);
        // The whole page must match with only bytes 38 and 39 replaced, so OK touches no other
        // status byte.
        Block64 expected = status;
        expected[38] = std::uint8_t(mode);
        expected[39] = std::uint8_t(count);
        QVERIFY(b.page(layout::kPageStatus) == expected);
    }

    // The recovery tool follows the tester's plugging, ignores other devices, switches setups and
    // rewrites the stored grid.
    void recoveryToolFollowsTheTesterAndSwitches()
    {
        std::string error;
        // A backend with a virtual multi tester; the tester is unplugged before the tool starts so
        // its first state is disconnected.
        auto backend = makeDeviceBackend("sim:multi", &error);
        sim::VirtualTester& tester = *sim::virtualTesterOf(*backend);
        tester.control("unplug");
        QStringList messages;
        CRecoverTools tool(*backend, SystemClock::instance());
        tool.setMessageSink([&](QWidget*, const QString& t) { messages.append(t); });
        // A 300 ms pause lets the test see the title change after the controls have already turned
        // off.
        tool.setRemovalPause(std::chrono::milliseconds(300));
        // Backend device events are forwarded straight to the tool, as in the station.
        backend->startWatching([&tool](const DeviceEvent& e) { tool.deviceEvent(e); });

        tool.start();
        QTRY_COMPARE_WITH_TIMEOUT(tool.windowTitle(), QStringLiteral("USB Disconnected"), kTimeout);
        QVERIFY(!tool.switchButton().isEnabled());

        tester.control("plug");  // English interface on the factory tester
        QTRY_COMPARE_WITH_TIMEOUT(tool.windowTitle(), QStringLiteral("USB Connected"), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(tool.switchButton().isEnabled(), kTimeout);  // after the greeting
        // Index 2 is the setup shown for three stored columns.
        QCOMPARE(tool.setupList().currentIndex(), 2);  // three columns stored: one to three

        // Another HID device leaving changes nothing.
        tool.deviceEvent({DeviceEvent::Kind::Removal, false, "mouse"});
        QTest::qWait(50);
        QVERIFY(tool.switchButton().isEnabled());

        tool.setupList().setCurrentIndex(3);  // one to four
        QTest::mouseClick(&tool.switchButton(), Qt::LeftButton);
        // Two messages in order: the multi-board notice in Chinese, then the success text.
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 2, kTimeout);
        QCOMPARE(messages[0], QString::fromUtf8(text(Language::Chinese, TextId::RecoverNoticeMulti).data()));
        QCOMPARE(messages[1], QStringLiteral("切换成功!"));
        QTRY_VERIFY_WITH_TIMEOUT(!tool.busy(), kTimeout);

        // The tester's own removal: controls off at once, the title after the pause, and
        // the window keeps working meanwhile.
        tester.control("unplug");
        // The button turns off as soon as the removal arrives, while the title stays "USB
        // Connected" until the pause ends.
        QTRY_VERIFY_WITH_TIMEOUT(!tool.switchButton().isEnabled(), kTimeout);
        QCOMPARE(tool.windowTitle(), QStringLiteral("USB Connected"));
        QTRY_COMPARE_WITH_TIMEOUT(tool.windowTitle(), QStringLiteral("Disconnected"), kTimeout);
        // Watching stops before a separate channel opens the tester to check what the switch
        // stored.
        backend->stopWatching();

        CUSBChannel check;
        tester.control("plug");
        QVERIFY(check.OpenTester(*backend));
        QVERIFY(check.ReadPage249Copy());
        // One to four leaves 4 columns in byte 25 and 1 row in byte 26.
        QCOMPARE(int(check.page249Copy()[25]), 4);
        QCOMPARE(int(check.page249Copy()[26]), 1);
    }

    // A dialog whose opening read found a silent tester: the failure is told, OK,
    // Save&Apply, Save and Initiation stay off, Enter stores nothing; Read tries again.
    void expandDialogThatNeverLoadedWritesNothing()
    {
        // The tester is silenced before the dialog exists, so its opening read fails.
        Bench b(sim::Model::Multi);
        b.rig.control("noanswer on");
        CExpandDlg d(b.rig.channel, b.runner());
        d.setMessageSink(b.sink());
        d.show();
        waitIdle(d);
        QCOMPARE(b.messages, QStringList{uiText(TextId::ExpandReadFailed)});
        QVERIFY(d.boardCountEdit().text().isEmpty());
        // Each of the four buttons is looked up and must be disabled; the failure text names the
        // button.
        for (TextId id : {TextId::ExpandOk, TextId::ExpandSaveApply, TextId::ExpandSave, TextId::ExpandInitiation})
            QVERIFY2(!button(d, id)->isEnabled(), text(Language::English, id).data());
        QSignalSpy accepted(&d, &QDialog::accepted);
        // The tester answers again from here on, so a write now would succeed; an empty transcript
        // therefore shows the dialog's own guards held.
        b.rig.control("noanswer off");
        // Enter on the field and direct calls bypass the disabled buttons, and each must still do
        // nothing.
        QTest::keyClick(&d.rowsEdit(), Qt::Key_Return);
        QTest::keyClick(&d.rowsEdit(), Qt::Key_Return);
        d.accept();
        d.saveTable();
        d.saveAndApplyGrid();
        QVERIFY(!d.busy());
        QVERIFY(accepted.isEmpty());
        QVERIFY2(!b.wrote(), b.rig.transcript.text().c_str());

        // Two buttons read Read; the second from the top reloads the table and must enable the
        // rest.
        QTest::mouseClick(button(d, TextId::ExpandRead, 1), Qt::LeftButton);  // the table's Read
        waitIdle(d);
        QCOMPARE(d.boardCountEdit().text(), QStringLiteral("2"));
        QCOMPARE(rowTexts(d.mappingList(), 4), QStringList({"4", "1", "1", "1", "1"}));
        QVERIFY(button(d, TextId::ExpandOk)->isEnabled());
        QVERIFY(button(d, TextId::ExpandSave)->isEnabled());
        // The successful read adds no message, so only the opening failure remains.
        QCOMPARE(b.messages.size(), 1);
    }

    // Every action on a tester that stopped answering: the failure is told, the fields
    // and the list keep what was read, nothing is written, OK does not close.
    void expandActionsOnASilentTester_data()
    {
        QTest::addColumn<int>("action");
        QTest::newRow("rows and columns Read") << 0;
        QTest::newRow("Save&Apply") << 1;
        QTest::newRow("Initiation") << 2;
        QTest::newRow("table Read") << 3;
        QTest::newRow("Save") << 4;
        QTest::newRow("OK") << 5;
    }
    void expandActionsOnASilentTester()
    {
        QFETCH(int, action);
        // Each action runs once after the tester falls silent following a good load.
        Bench b(sim::Model::Multi);
        CExpandDlg d(b.rig.channel, b.runner());
        d.setMessageSink(b.sink());
        waitIdle(d);
        // A local edit that must survive the failed action, proving the list is not reloaded or
        // cleared.
        d.mappingList().setCellText(1, 4, QStringLiteral("6"));  // an edit of the operator's
        b.rig.control("noanswer on");
        // Cleared after silencing, so wrote() sees only the action's traffic.
        b.rig.transcript.clear();
        QSignalSpy accepted(&d, &QDialog::accepted);
        switch (action) {
        case 0: d.readGrid(); break;
        case 1: d.saveAndApplyGrid(); break;
        case 2: d.initiateMapping(); break;
        case 3: d.readTable(); break;
        case 4: d.saveTable(); break;
        default: d.accept(); break;
        }
        waitIdle(d);
        QCOMPARE(b.messages, QStringList{uiText(TextId::ExpandTesterLost)});
        QVERIFY(accepted.isEmpty());
        QVERIFY2(!b.wrote(), b.rig.transcript.text().c_str());
        QCOMPARE(d.rowsEdit().text(), QStringLiteral("2"));
        // Save&Apply rebuilds the list before its write fails, so only the other actions keep the
        // edited row.
        if (action != 1)  // Save&Apply fills the list before it writes
            QCOMPARE(rowTexts(d.mappingList(), 1), QStringList({"1", "0", "1", "0", "6"}));
    }

    // Initiation fills the existing rows with the default mapping of the stored grid;
    // the rows and columns Read shows the stored grid and changes nothing else.
    void initiationAndGridReadFollowTheTester()
    {
        // Initiation and the grid Read use the tester's stored grid, not the typed one, and write
        // nothing.
        Bench b(sim::Model::Multi);
        CExpandDlg d(b.rig.channel, b.runner());
        waitIdle(d);
        Block64 global = b.page(layout::kPageGlobal);
        // Bytes 25 and 26 hold columns and rows, so this makes the stored grid 2 × 2.
        global[25] = 2;  // columns: the stored grid is now 2 × 2
        global[26] = 2;
        b.setPage(layout::kPageGlobal, global);
        // A typed board count the grid Read must leave alone.
        d.boardCountEdit().setText(QStringLiteral("5"));
        d.readGrid();
        waitIdle(d);
        QCOMPARE(d.rowsEdit().text(), QStringLiteral("2"));
        QCOMPARE(d.colsEdit().text(), QStringLiteral("2"));
        QCOMPARE(d.boardCountEdit().text(), QStringLiteral("5"));
        // The grid Read updates only the two grid fields; the list keeps its six rows.
        QCOMPARE(d.mappingList().rowCount(), 6);  // the list keeps its rows

        const auto before = b.table();
        // Initiation renumbers the six existing rows over the stored two columns; row 5 is r = 2,
        // c = 1.
        d.initiateMapping();
        waitIdle(d);
        // Six rows, numbered row-major over two columns: n = 2r + c, board n / 8, port n % 8.
        const QStringList want[] = {{"0", "0", "0", "0", "0"}, {"1", "0", "1", "0", "1"}, {"2", "1", "0", "0", "2"},
                                    {"3", "1", "1", "0", "3"}, {"4", "2", "0", "0", "4"}, {"5", "2", "1", "0", "5"}};
        for (int n = 0; n < 6; ++n)
            QCOMPARE(rowTexts(d.mappingList(), n), want[n]);
        QVERIFY(b.table() == before);  // list text only
    }

    // Cancel, Escape and the close box wait while OK's writes run: the dialog ends with
    // OK, so the opener still takes the new grid.
    void cancelWaitsForOksWrites()
    {
        // OK's writes must finish; Cancel, Escape and close during them must neither reject nor
        // cut them short.
        Bench b(sim::Model::Multi);
        CExpandDlg d(b.rig.channel, b.runner());
        d.setMessageSink(b.sink());
        d.show();
        waitIdle(d);
        // Each answer comes 30 ms late, still inside the 50 ms timeout, so OK's writes succeed but
        // stay in progress while the close attempts run.
        b.rig.control("late on 30");  // within the rig's 50 ms read timeout
        QSignalSpy accepted(&d, &QDialog::accepted);
        QSignalSpy rejected(&d, &QDialog::rejected);
        d.boardCountEdit().setText(QStringLiteral("1"));
        QTest::mouseClick(button(d, TextId::ExpandOk), Qt::LeftButton);
        QVERIFY(d.busy());
        // Cancel is disabled while OK's write is busy.
        QVERIFY(!button(d, TextId::ExpandCancel)->isEnabled());
        d.reject();
        d.close();
        QTest::keyClick(&d, Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(accepted.size(), 1, kTimeout);
        QCOMPARE(rejected.size(), 0);
        b.rig.control("late off");
        // Byte 16, the board count, holds the 1 typed before OK.
        QCOMPARE(int(b.page(layout::kPageGlobal)[16]), 1);
        QVERIFY(b.messages.isEmpty());
    }

    // The delay counter on a silent tester: a failed opening leaves OK off and stores
    // nothing; a failed OK is told and does not close; Cancel waits for OK's write.
    void delayCounterOnASilentTester()
    {
        // The first scope checks a dialog whose opening failed, the second one that loaded and
        // then lost the tester; scoping ends each dialog before the next.
        Bench b(sim::Model::Single);
        const Block64 status = b.page(layout::kPageStatus);
        {
            b.rig.control("noanswer on");
            CDelayCounterDlg d(b.rig.channel, b.runner());
            d.setMessageSink(b.sink());
            d.show();
            waitIdle(d);
            QCOMPARE(b.messages.size(), 1);
            // The failed read could not learn the tester's language, so either text is accepted.
            QVERIFY(b.messages[0] == english(TextId::DelayReadFailed) ||
                    b.messages[0] == QString::fromUtf8(text(Language::Chinese, TextId::DelayReadFailed).data()));
            QVERIFY(!d.loaded());
            b.rig.control("noanswer off");
            QSignalSpy accepted(&d, &QDialog::accepted);
            // Enter on the field, Enter on the dialog and a direct accept must all store nothing
            // while the dialog is unloaded.
            QTest::keyClick(&d.countEdit(), Qt::Key_Return);
            QTest::keyClick(&d, Qt::Key_Return);
            d.accept();
            QVERIFY(accepted.isEmpty());
            QVERIFY2(!b.wrote(), b.rig.transcript.text().c_str());
        }
        b.messages.clear();
        {
            CDelayCounterDlg d(b.rig.channel, b.runner());
            d.setMessageSink(b.sink());
            d.show();
            waitIdle(d);
            QVERIFY(d.loaded());
            // Silenced after a good load, so the next OK's write fails.
            b.rig.control("noanswer on");
            b.rig.transcript.clear();
            QSignalSpy accepted(&d, &QDialog::accepted);
            d.enableBox().setChecked(true);
            d.accept();
            waitIdle(d);
            QCOMPARE(b.messages.size(), 1);
            QVERIFY(accepted.isEmpty());
            // A failed OK reports once and keeps the dialog open.
            QVERIFY(d.isVisible());
            QVERIFY2(!b.wrote(), b.rig.transcript.text().c_str());

            b.rig.control("noanswer off");
            b.rig.control("late on 30");  // within the rig's 50 ms read timeout
            QSignalSpy rejected(&d, &QDialog::rejected);
            // A second OK on an answering but slow tester: reject and close during it must wait
            // and let it accept.
            d.accept();
            QVERIFY(d.busy());
            d.reject();
            d.close();
            QTRY_COMPARE_WITH_TIMEOUT(accepted.size(), 1, kTimeout);
            QCOMPARE(rejected.size(), 0);
            b.rig.control("late off");
        }
        // Only the enable byte changed, to 0x55; the count byte keeps its original value because
        // no count was typed.
        Block64 expected = status;
        expected[38] = 0x55;
        QVERIFY(b.page(layout::kPageStatus) == expected);
    }

    // The recovery tool on a tester that answers its search but not what follows: a
    // failed page-249 read or greeting is told, and the tool does not claim a connection.
    void recoveryToolWithASilentTester_data()
    {
        // Each string makes the virtual tester go silent at one step after the search succeeds.
        QTest::addColumn<QString>("failure");
        QTest::newRow("page 249 read") << "fail 0x21 1 noanswer";
        QTest::newRow("greeting") << "fail 0x24 1 noanswer";
    }
    void recoveryToolWithASilentTester()
    {
        QFETCH(QString, failure);
        std::string error;
        auto backend = makeDeviceBackend("sim:multi", &error);
        // control replies starting with "ok" when the failure was set up.
        QVERIFY(sim::virtualTesterOf(*backend)->control(failure.toStdString()).rfind("ok", 0) == 0);
        QStringList messages;
        CRecoverTools tool(*backend, SystemClock::instance());
        tool.setMessageSink([&](QWidget*, const QString& t) { messages.append(t); });
        QSignalSpy idle(&tool, &CRecoverTools::idle);
        tool.start();
        // Waits for the tool to report idle and be idle, so the checks below see the final state
        // after the failed preparation.
        QTRY_VERIFY_WITH_TIMEOUT(!idle.isEmpty() && !tool.busy(), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, kTimeout);
        QVERIFY(messages[0] == english(TextId::RecoverPrepareFailed) ||
                messages[0] == QString::fromUtf8(text(Language::Chinese, TextId::RecoverPrepareFailed).data()));
        QVERIFY(!tool.switchButton().isEnabled());
        QVERIFY(!tool.setupList().isEnabled());
        // The title must not claim a connection in either language.
        QVERIFY(!tool.windowTitle().contains(QStringLiteral("Connected")));
        QVERIFY(!tool.windowTitle().contains(QStringLiteral("设备已连接")));
    }

    // An arrival while the preparation runs is handled when it ends; a tester removal
    // shows "Disconnected" after the pause even when another device leaves meanwhile;
    // the title follows a Chinese-flagged tester.
    void recoveryToolKeepsArrivalsAndRemovals()
    {
        std::string error;
        auto backend = makeDeviceBackend("sim:multi", &error);
        sim::VirtualTester& tester = *sim::virtualTesterOf(*backend);
        {
            CUSBChannel setup;
            QVERIFY(setup.OpenTester(*backend));
            QVERIFY(setup.ReadPage249Copy());
            Page249Copy copy = setup.page249Copy();
            copy[layout::global::kFlags] &= std::uint8_t(~layout::global::kEnglishUi);
            setup.setPage249Copy(copy);
            QVERIFY(setup.WritePage249Copy());
        }
        QStringList messages;
        CRecoverTools tool(*backend, SystemClock::instance());
        tool.setMessageSink([&](QWidget*, const QString& t) { messages.append(t); });
        tool.setRemovalPause(std::chrono::milliseconds(300));
        backend->startWatching([&tool](const DeviceEvent& e) { tool.deviceEvent(e); });
        tool.start();
        QTRY_COMPARE_WITH_TIMEOUT(tool.windowTitle(), QStringLiteral("设备已连接"), kTimeout);
        // The greeting is still running, so the unplug and plug below arrive during the
        // preparation.
        QVERIFY(tool.busy());  // the greeting takes at least 400 ms
        tester.control("unplug");
        tester.control("plug");
        // The arrival is handled after the preparation ends; the controls come on and the title
        // stays connected.
        QTRY_VERIFY_WITH_TIMEOUT(tool.switchButton().isEnabled(), kTimeout);
        QCOMPARE(tool.windowTitle(), QStringLiteral("设备已连接"));

        tester.control("unplug");
        QTRY_VERIFY_WITH_TIMEOUT(!tool.switchButton().isEnabled(), kTimeout);
        // Another device leaving during the 300 ms pause must not keep the tester's removal from
        // showing "Disconnected".
        tool.deviceEvent({DeviceEvent::Kind::Removal, false, "mouse"});
        QTRY_COMPARE_WITH_TIMEOUT(tool.windowTitle(), QStringLiteral("Disconnected"), kTimeout);
        backend->stopWatching();
        // No messages in this run; on failure the joined messages are printed.
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QStringLiteral(" | "))));
    }

    // Closing the tool while a switch runs waits, says so in the title, shows the
    // outcome, then closes.
    void recoveryToolClosedDuringASwitch()
    {
        // Closing during a switch must wait, show the finishing title, give the outcome and only
        // then finish.
        std::string error;
        auto backend = makeDeviceBackend("sim:multi", &error);
        QStringList messages;
        CRecoverTools tool(*backend, SystemClock::instance());
        tool.setMessageSink([&](QWidget*, const QString& t) { messages.append(t); });
        tool.show();
        tool.start();
        QTRY_VERIFY_WITH_TIMEOUT(tool.switchButton().isEnabled(), kTimeout);
        QSignalSpy finished(&tool, &QDialog::finished);
        bool outcomeBeforeClose = false;
        // Records at the moment the dialog finishes whether both switch messages have already
        // appeared.
        connect(&tool, &QDialog::finished, this, [&] { outcomeBeforeClose = messages.size() == 2; });
        // Index 1 is one to two, a switch long enough for the close below to land while it runs.
        tool.setupList().setCurrentIndex(1);  // one to two: a second and more of work
        tool.switchSetup();
        QVERIFY(tool.busy());
        tool.close();
        // The close must not finish the dialog at once; the title says it is finishing instead.
        QVERIFY(finished.isEmpty());
        QCOMPARE(tool.windowTitle(), english(TextId::RecoverFinishing));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kTimeout);
        QVERIFY(outcomeBeforeClose);
        QCOMPARE(messages.last(), QStringLiteral("切换成功!"));
    }
};

// Generates main, which runs every private slot above; the moc include builds the meta-object for
// this Q_OBJECT class defined in a .cpp file.
QTEST_MAIN(SetupDialogsTest)
#include "SetupDialogsTest.moc"
