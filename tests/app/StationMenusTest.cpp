// The menus as the operator sees them: structure, texts, command ids and states,
// checked against a table per language.
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <memory>
#include <set>

#include "app/StationMenus.h"

using namespace qm;
using namespace qm::app;

namespace {

// One line per menu entry: depth, text ("-" for a separator), command, enabled, checkable.
QStringList describe(const QList<QAction*>& actions, int depth = 0)
{
    // Each action becomes one line, and a submenu's entries follow straight after it, indented by
    // two more spaces per level, so the whole menu bar flattens into a list that can be compared
    // in one step.
    QStringList lines;
    for (QAction* a : actions) {
        const QString text = a->isSeparator() ? QStringLiteral("-") : a->text();
        // The first arg call fills %1 and %2, and each later arg call fills the lowest placeholder
        // still open. A disabled leaf at depth 1 with text "&Save as old format" and data 57603
        // becomes "  &Save as old format 57603 grayed". A submenu or separator gets no id, so its
        // line ends in a space, as in "&File ".
        lines << QStringLiteral("%1%2 %3%4%5")
                     .arg(QString(depth * 2, QLatin1Char(' ')), text)
                     .arg(a->menu() || a->isSeparator() ? QString() : QString::number(a->data().toInt()))
                     .arg(a->isEnabled() ? QString() : QStringLiteral(" grayed"))
                     .arg(a->isCheckable() && !a->menu() ? QStringLiteral(" check") : QString());
        // The recursion comes after the parent's own line is added, so children are listed under
        // their parent and before the parent's next sibling.
        if (a->menu())
            lines << describe(a->menu()->actions(), depth + 1);
    }
    return lines;
}

// The expected English menu bar: the ids, grayed items and check items must be the same in both
// tables; only the texts differ.
const QStringList kEnglish{
    "&File ",
    "  &Save 32798",
    "  &Load 32800",
    "  - ",
    "  &Save as old format 57603 grayed",
    "  &Load form old version 32790 grayed",
    "&Edit ",
    "  &Setting 32773",
    "  &Limits from good panels... 32900",
    "  - ",
    "  &Enable excess indication 32778 check",
    "  &Clear excess indication 32782",
    "  - ",
    "  &Buzzer ",
    "    &Enable 32784 check",
    "    &Invert 32785 check",
    "  &Indicator LED ",
    "    &Enable 32795 check",
    "    Invert 32796 check",
    "  - ",
    "  C&amera 32802",
    "  - ",
    "   &DelayCounter 32812",
    "E&xpand board ",
    "  &Setting 32787",
    "&Help ",
    "  &Language ",
    "    &Chinese 32807 check",
    "    &English 32808 check",
    "  - ",
    "  &Check updates 32776",
    "  &About 32774",
    "  &Copyright 32809",
};

// The two language items keep the same texts in the Chinese build, so either language can always
// be found by the operator.
const QStringList kChinese{
    "文件(&F) ",
    "  保存(&S) 32798",
    "  载入(&L) 32800",
    "  - ",
    "  保存为旧格式(&O) 57603 grayed",
    "  从旧格式载入(&F) 32790 grayed",
    "编辑(&E) ",
    "  设置(&S) 32773",
    "  良品学习限值(&G)... 32900",
    "  - ",
    "  使能超量指示(&E) 32778 check",
    "  清除超量指示(&C) 32782",
    "  - ",
    "  蜂鸣器(&B) ",
    "    使能(&E) 32784 check",
    "    反转(&I) 32785 check",
    "  指示灯(&I) ",
    "    使能(&E) 32795 check",
    "    反转(&I) 32796 check",
    "  - ",
    "  摄像头(&a) 32802",
    "  - ",
    "  延时计数器(&D) 32812",
    "扩展板(&X) ",
    "  设置(&S) 32787",
    "帮助(&H) ",
    "  语言(&L) ",
    "    &Chinese 32807 check",
    "    &English 32808 check",
    "  - ",
    "  检查更新(&C) 32776",
    "  关于(&A) 32774",
    "  软件著作权证书(&O) 32809",
};

}  // namespace

class StationMenusTest : public QObject {
    Q_OBJECT
private slots:
    void menuBarEnglish() { checkMenuBar(Language::English, kEnglish); }
    void menuBarChinese() { checkMenuBar(Language::Chinese, kChinese); }

    void checkMarksFollowTheSourceWhenAMenuOpens()
    {
        // Every test builds its own window and menus, so states set here do not leak into other
        // tests.
        QMainWindow window;
        StationMenus menus(window);
        std::set<int> checked{command::BuzzerEnable, command::LanguageEnglish};
        menus.setCheckSource([&checked](int c) { return checked.count(c) > 0; });
        menus.build(Language::English);
        // Index 1 is the Edit menu, after File.
        QMenu* edit = window.menuBar()->actions().at(1)->menu();

        // Emitting aboutToShow directly runs the recomputation of the marks without showing a
        // popup.
        emit edit->aboutToShow();
        // Separators count as actions: Setting, Limits, separator, Enable excess, Clear excess,
        // separator, then the Buzzer submenu item at 6.
        QAction* buzzerItem = edit->actions().at(6);
        QCOMPARE(buzzerItem->text(), QStringLiteral("&Buzzer"));
        QVERIFY(buzzerItem->isChecked());  // a popup item shows its first item's mark
        QAction* ledItem = edit->actions().at(7);
        // Neither LED command is in the set, so the LED item stays unmarked.
        QVERIFY(!ledItem->isChecked());
        QVERIFY(!menus.action(command::ExcessIndication)->isChecked());

        // The items inside the Buzzer submenu get their own marks only when that submenu opens.
        emit buzzerItem->menu()->aboutToShow();
        QVERIFY(menus.action(command::BuzzerEnable)->isChecked());
        QVERIFY(!menus.action(command::BuzzerInvert)->isChecked());

        // Marks are recomputed at every opening, never stored.
        checked = {command::BuzzerInvert, command::ExcessIndication};
        emit edit->aboutToShow();
        emit buzzerItem->menu()->aboutToShow();
        // BuzzerInvert is now checked but BuzzerEnable is not, and the popup item follows only its
        // first item, so it is unmarked.
        QVERIFY(!buzzerItem->isChecked());
        QVERIFY(!menus.action(command::BuzzerEnable)->isChecked());
        QVERIFY(menus.action(command::BuzzerInvert)->isChecked());
        QVERIFY(menus.action(command::ExcessIndication)->isChecked());
    }

    void enabledStatesSurviveALanguageRebuild()
    {
        QMainWindow window;
        StationMenus menus(window);
        menus.build(Language::English);
        // All states are set after the English build and before the Chinese one, so the second
        // build must carry them over.
        menus.setTopMenusEnabled(false);
        menus.setCommandEnabled(command::FileSave, false);
        // One command is enabled and two are disabled, so the carry-over is checked in both
        // directions.
        menus.setCommandEnabled(command::EditDelayCounter, true);
        menus.setCommandEnabled(command::HelpCertificate, false);
        menus.build(Language::Chinese);
        for (QAction* top : window.menuBar()->actions())
            QVERIFY(!top->isEnabled());
        QVERIFY(!menus.action(command::FileSave)->isEnabled());
        // A command left untouched keeps its default enabled state.
        QVERIFY(menus.action(command::FileLoad)->isEnabled());
        QVERIFY(menus.action(command::EditDelayCounter)->isEnabled());
        QVERIFY(!menus.action(command::HelpCertificate)->isEnabled());
        menus.setTopMenusEnabled(true);
        for (QAction* top : window.menuBar()->actions())
            QVERIFY(top->isEnabled());
    }

    void anItemAppendedToHelpEndsTheHelpMenuInEveryBuild()
    {
        QMainWindow window;
        StationMenus menus(window);
        // The item is registered before any build, so each build has to add it again. Index 3
        // below is Help.
        menus.appendToHelp(TextId::SystemAboutItem, 16);
        for (Language lang : {Language::English, Language::Chinese}) {
            menus.build(lang);
            const QStringList help = describe(window.menuBar()->actions().at(3)->menu()->actions());
            // The expected last two lines, a separator and then the item with id 16, are the same
            // for both languages.
            QCOMPARE(help.mid(help.size() - 2), (QStringList{"- ", "关于 QuillometricsMaxiDlg(&A)... 16"}));
        }
        int triggered = 0;
        connect(&menus, &StationMenus::commandTriggered, this, [&triggered](int c) { triggered = c; });
        // The appended item is found by its id, and triggering it emits commandTriggered with that
        // id, the same as for the built-in commands.
        menus.action(16)->trigger();
        QCOMPARE(triggered, 16);
    }

    void contextMenuTakesTheGivenFirstText()
    {
        QMainWindow window;
        StationMenus menus(window);
        menus.build(Language::English);
        // An empty first text gives the default "&Setting" entry; the menu has three actions,
        // including the separator.
        std::unique_ptr<QMenu> plain(menus.createContextMenu(&window, {}));
        QCOMPARE(describe(plain->actions()),
                 (QStringList{"&Setting 32789", "- ", "&One Key Setting 32811"}));
        std::unique_ptr<QMenu> cell(menus.createContextMenu(&window, QStringLiteral("Row 0 Col 2 Setting")));
        QCOMPARE(cell->actions().front()->text(), QStringLiteral("Row 0 Col 2 Setting"));

        int triggered = 0;
        connect(&menus, &StationMenus::commandTriggered, this, [&triggered](int c) { triggered = c; });
        // Index 2 is the entry after the separator.
        cell->actions().at(2)->trigger();
        QCOMPARE(triggered, command::OneKeySetting);
    }

private:
    // This runs a fresh build for one language, with every item in its default state.
    void checkMenuBar(Language language, const QStringList& expected)
    {
        QMainWindow window;
        StationMenus menus(window);
        menus.build(language);
        QCOMPARE(describe(window.menuBar()->actions()), expected);
    }
};

QTEST_MAIN(StationMenusTest)
#include "StationMenusTest.moc"
