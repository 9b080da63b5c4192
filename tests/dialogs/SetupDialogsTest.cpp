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

constexpr int kTimeout = 10000;

QString uiText(TextId id)
{
    return QString::fromUtf8(text(Language::English, id).data());
}

QPushButton* button(QWidget& dialog, TextId id, int which = 0)
{
    QList<QPushButton*> found;
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        if (b->text() == uiText(id))
            found.append(b);
    std::sort(found.begin(), found.end(), [](QPushButton* a, QPushButton* b) { return a->y() < b->y(); });
    return which < found.size() ? found[which] : nullptr;
}

// A dialog's surroundings: the virtual tester behind a recording link, a task queue,
// and the messages the dialog showed.
struct Bench {
    explicit Bench(sim::Model model) : rig(model) {}
    TaskRunner runner()
    {
        return [this](std::function<void()> t) { tasks.post(std::move(t)); };
    }
    MessageSink sink()
    {
        return [this](QWidget*, const QString& t) { messages.append(t); };
    }
    Block64 page(std::uint8_t number)
    {
        Block64 bytes{};
        [&] { QVERIFY(rig.channel.ReadPageLocked(number, bytes)); }();
        return bytes;
    }
    void setPage(std::uint8_t number, const Block64& bytes)
    {
        [&] { QVERIFY(rig.channel.WritePageLocked(number, bytes)); }();
    }
    std::array<std::uint8_t, 256> table()
    {
        [&] { QVERIFY(rig.channel.ReadExpandTable()); }();
        return rig.channel.expandTable();
    }
    bool wrote() const
    {
        for (const std::string& l : rig.transcript.lines())
            if (l.rfind("Write", 0) == 0)
                return true;
        return false;
    }

    test::Rig rig;
    TaskQueue tasks;  // after the rig: stopped first
    QStringList messages;
};

template <typename Dialog>
void waitIdle(Dialog& d)
{
    QTRY_VERIFY_WITH_TIMEOUT(!d.busy(), kTimeout);
}

QStringList rowTexts(CEditListCtrl& list, int row)
{
    QStringList t;
    for (int c = 0; c < list.columnCount(); ++c)
        t << list.cellText(row, c);
    return t;
}

}  // namespace

class SetupDialogsTest : public QObject {
    Q_OBJECT
private slots:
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

    void refreshReloadsOnlyWithBothParametersZero()
    {
        Bench b(sim::Model::Multi);
        CExpandDlg d(b.rig.channel, b.runner());
        waitIdle(d);
        Block64 global = b.page(layout::kPageGlobal);
        global[25] = 4;  // columns
        global[26] = 1;  // rows
        b.setPage(layout::kPageGlobal, global);

        d.refresh(1, 0);
        d.refresh(0, 7);
        QVERIFY(!d.busy());  // nothing was asked of the tester
        QCOMPARE(d.mappingList().rowCount(), 6);

        d.refresh(0, 0);
        waitIdle(d);
        QCOMPARE(d.mappingList().columnCount(), 5);
        QCOMPARE(d.mappingList().rowCount(), 4);
        QCOMPARE(d.colsEdit().text(), QStringLiteral("4"));
        QCOMPARE(rowTexts(d.mappingList(), 3), QStringList({"3", "1", "0", "1", "0"}));  // as the table holds it
    }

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
        QCOMPARE(d.mappingList().rowCount(), 12);
        QCOMPARE(rowTexts(d.mappingList(), 8), QStringList({"8", "2", "0", "1", "0"}));
        waitIdle(d);
        const Block64 global = b.page(layout::kPageGlobal);
        QCOMPARE(int(global[25]), 4);
        QCOMPARE(int(global[26]), 3);
        QVERIFY(b.table() == before);  // the table waits for Save

        QSignalSpy progress(&d.progress(), &QProgressBar::valueChanged);
        QTest::mouseClick(button(d, TextId::ExpandSave), Qt::LeftButton);
        QVERIFY(d.busy());
        waitIdle(d);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().at(0).toInt(), 12);
        QCOMPARE(d.progress().maximum(), 12);
        const auto after = b.table();
        for (int n = 0; n < 12; ++n) {
            const std::array<std::uint8_t, 4> want = {std::uint8_t(n / 4), std::uint8_t(n % 4), std::uint8_t(n / 8),
                                                      std::uint8_t(n % 8)};
            QVERIFY2(std::equal(want.begin(), want.end(), after.begin() + 4 * n), qPrintable(QString::number(n)));
        }
        QVERIFY(std::equal(after.begin() + 48, after.end(), before.begin() + 48));
        QVERIFY(b.messages.isEmpty());
    }

    void gridsTheDisplayCannotHoldAreRefused_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("cols");
        QTest::addColumn<bool>("ok");  // OK instead of Save&Apply
        QTest::newRow("nine rows") << "9" << "3" << false;
        QTest::newRow("nine columns at OK") << "2" << "9" << true;
        QTest::newRow("negative") << "-1" << "3" << true;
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
        b.rig.transcript.clear();
        QSignalSpy accepted(&d, &QDialog::accepted);
        d.rowsEdit().setText(rows);
        d.colsEdit().setText(cols);
        QTest::mouseClick(button(d, ok ? TextId::ExpandOk : TextId::ExpandSaveApply), Qt::LeftButton);
        waitIdle(d);
        QCOMPARE(b.messages, QStringList{uiText(TextId::ExpandGridRefused)});
        QCOMPARE(d.mappingList().rowCount(), 6);
        QVERIFY(accepted.isEmpty());
        QVERIFY2(!b.wrote(), b.rig.transcript.text().c_str());
    }

    void enterInTheListStoresTheCellAndOkStoresTheFields()
    {
        Bench b(sim::Model::Multi);
        CExpandDlg d(b.rig.channel, b.runner());
        d.show();
        d.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        waitIdle(d);
        CEditListCtrl& list = d.mappingList();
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
        d.addressEdit(2).setText(QStringLiteral("300"));
        QTest::mouseClick(button(d, TextId::ExpandOk), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(accepted.size(), 1, kTimeout);
        const Block64 global = b.page(layout::kPageGlobal);
        QCOMPARE(int(global[16]), 3);
        QCOMPARE(int(global[19]), 44);
    }

    void delayCounterShowsAndWritesItsTwoBytes_data()
    {
        QTest::addColumn<int>("stored");  // byte 38 before
        QTest::addColumn<bool>("check");
        QTest::addColumn<QString>("typed");  // empty: keep the count shown
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("count");
        QTest::newRow("on, 300") << 0x30 << true << "300" << 0x55 << 44;
        QTest::newRow("other value opens unchecked, OK writes off") << 0x41 << false << "" << 0x30 << 9;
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
        status[39] = 9;
        b.setPage(layout::kPageStatus, status);

        CDelayCounterDlg d(b.rig.channel, b.runner());
        waitIdle(d);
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
        Block64 expected = status;
        expected[38] = std::uint8_t(mode);
        expected[39] = std::uint8_t(count);
        QVERIFY(b.page(layout::kPageStatus) == expected);
    }

    void recoveryToolFollowsTheTesterAndSwitches()
    {
        std::string error;
        auto backend = makeDeviceBackend("sim:multi", &error);
        sim::VirtualTester& tester = *sim::virtualTesterOf(*backend);
        tester.control("unplug");
        QStringList messages;
        CRecoverTools tool(*backend, SystemClock::instance());
        tool.setMessageSink([&](QWidget*, const QString& t) { messages.append(t); });
        tool.setRemovalPause(std::chrono::milliseconds(300));
        backend->startWatching([&tool](const DeviceEvent& e) { tool.deviceEvent(e); });

        tool.start();
        QTRY_COMPARE_WITH_TIMEOUT(tool.windowTitle(), QStringLiteral("USB Disconnected"), kTimeout);
        QVERIFY(!tool.switchButton().isEnabled());

        tester.control("plug");  // English interface on the factory tester
        QTRY_COMPARE_WITH_TIMEOUT(tool.windowTitle(), QStringLiteral("USB Connected"), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(tool.switchButton().isEnabled(), kTimeout);  // after the greeting
        QCOMPARE(tool.setupList().currentIndex(), 2);  // three columns stored: one to three

        // Another HID device leaving changes nothing.
        tool.deviceEvent({DeviceEvent::Kind::Removal, false, "mouse"});
        QTest::qWait(50);
        QVERIFY(tool.switchButton().isEnabled());

        tool.setupList().setCurrentIndex(3);  // one to four
        QTest::mouseClick(&tool.switchButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 2, kTimeout);
        QCOMPARE(messages[0], QString::fromUtf8(text(Language::Chinese, TextId::RecoverNoticeMulti).data()));
        QCOMPARE(messages[1], QStringLiteral("切换成功!"));
        QTRY_VERIFY_WITH_TIMEOUT(!tool.busy(), kTimeout);

        // The tester's own removal: controls off at once, the title after the pause, and
        // the window keeps working meanwhile.
        tester.control("unplug");
        QTRY_VERIFY_WITH_TIMEOUT(!tool.switchButton().isEnabled(), kTimeout);
        QCOMPARE(tool.windowTitle(), QStringLiteral("USB Connected"));
        QTRY_COMPARE_WITH_TIMEOUT(tool.windowTitle(), QStringLiteral("Disconnected"), kTimeout);
        backend->stopWatching();

        CUSBChannel check;
        tester.control("plug");
        QVERIFY(check.OpenTester(*backend));
        QVERIFY(check.ReadPage249Copy());
        QCOMPARE(int(check.page249Copy()[25]), 4);
        QCOMPARE(int(check.page249Copy()[26]), 1);
    }
};

QTEST_MAIN(SetupDialogsTest)
#include "SetupDialogsTest.moc"
