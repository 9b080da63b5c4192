// The display and status bar widgets: tick, repaint on change, mouse, panes, progress.
#include <QImage>
#include <QtTest>

#include "display/BarGrid.h"
#include "display/CColorBar.h"
#include "display/CStatusBarEx.h"
#include "display/CellGeometry.h"

using namespace qm;

namespace {
BarCell within()
{
    BarCell c;
    c.upper.fill(1100);
    c.lower.fill(900);
    c.value.fill(1000);
    c.base.fill(1000);
    return c;
}
struct PaintCounter : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};
}  // namespace

class WidgetTest : public QObject {
    Q_OBJECT
private slots:
    // A window that is never painted (minimised, covered) still judges.
    void tickJudgesWithoutPainting()
    {
        BarGrid grid;
        grid.setGrid(1, 1);
        grid.updateCell(0, [](BarCell& c) { c = within(); });
        CColorBar bar(grid);  // never shown
        grid.updateCell(0, [](BarCell& c) { c.value[3] = 2000; });
        QTRY_COMPARE(grid.failCount(), 1);  // the widget's own 5 ms timer
        QCOMPARE(bar.paintedVersion(), std::uint64_t{0});
    }

    // Ticks whose data did not change since the last paint do not repaint.
    void repaintsOnlyWhenDataChanged()
    {
        BarGrid grid;
        grid.setGrid(1, 2);
        CColorBar bar(grid);
        PaintCounter paints;
        bar.installEventFilter(&paints);
        bar.resize(640, 320);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        bar.tick();
        QTRY_COMPARE(bar.paintedVersion(), grid.version());

        paints.count = 0;
        auto* timer = bar.findChild<QTimer*>(QStringLiteral("tick timer"));
        QVERIFY(timer != nullptr);
        QSignalSpy ticks(timer, &QTimer::timeout);
        QTRY_VERIFY(ticks.count() >= 10);  // ten ticks of the widget's timer, however long they take
        QCoreApplication::processEvents();  // a repaint a tick asked for would come now
        QCOMPARE(paints.count, 0);

        grid.setValues(0, within().value);
        QTRY_COMPARE(bar.paintedVersion(), grid.version());
        QVERIFY(paints.count >= 1);
    }

    void modes()
    {
        BarGrid grid;
        CColorBar main(grid);
        QCOMPARE(main.tickInterval(), 5);
        QVERIFY(main.showFooter());
        CColorBar dialog(grid, nullptr, CColorBar::Mode::Baseline);
        QCOMPARE(dialog.tickInterval(), 10);
        QVERIFY(!dialog.showFooter());
    }

    void hitTestFindsCellAndPosition()
    {
        BarGrid grid;
        grid.setGrid(2, 2);
        CColorBar bar(grid);
        bar.resize(641, 401);  // cells of 320 × 200, channels of 10 px
        bar.setMousePoint(QPoint(320 + 10 * 7 + 5, 250));
        bar.HitTest();
        QCOMPARE(bar.hitRow(), 1);
        QCOMPARE(bar.hitCol(), 1);
        QCOMPARE(bar.hitPos(), 7);
        bar.setMousePoint(QPoint(320 + 10 * 9 + 1, 10));  // between columns: keeps 7
        bar.HitTest();
        QCOMPARE(bar.hitRow(), 0);
        QCOMPARE(bar.hitPos(), 7);
        bar.resize(1, 1);  // no cell to hit: the last result stays
        bar.setMousePoint(QPoint(0, 0));
        bar.HitTest();
        QCOMPARE(bar.hitRow(), 0);
        QCOMPARE(bar.hitCol(), 1);
    }

    void doubleClickCyclesStateInBaselineDialog()
    {
        BarGrid grid;
        grid.setGrid(1, 1);
        grid.updateCell(0, [](BarCell& c) {
            c = within();
            c.order[4] = 20;
        });
        CColorBar bar(grid, nullptr, CColorBar::Mode::Baseline);
        bar.resize(641, 300);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        const QPoint point(4 * 20 + 10, 100);
        for (std::uint8_t expected : {kMasked, kShaded, kActive}) {
            QTest::mouseDClick(&bar, Qt::LeftButton, {}, point);
            QCOMPARE(grid.cell(0).state[20], expected);
        }
        QTest::mouseDClick(&bar, Qt::LeftButton, {}, QPoint(640, 299));  // last pixel: outside the grid
        QCOMPARE(grid.cell(0).state[20], std::uint8_t{kActive});

        bar.setMode(CColorBar::Mode::Main);  // there the main window handles the mouse
        QTest::mouseDClick(&bar, Qt::LeftButton, {}, point);
        QCOMPARE(grid.cell(0).state[20], std::uint8_t{kActive});
    }

    void renderMatchesDevicePixelRatio()
    {
        BarGrid grid;
        grid.setGrid(0, 0);
        CColorBar bar(grid);
        const QImage image = bar.render(QSize(100, 50), 2);
        QCOMPARE(image.size(), QSize(200, 100));
        QCOMPARE(image.pixel(199, 99) & 0xffffff, 0x646464u);
    }

    void statusPanesTakeTheEngineLook()
    {
        CStatusBarEx bar;
        bar.resize(800, CStatusBarEx::kHeight);
        bar.setPaneLook(0, {"Connected", {0, 0, 255}, {0, 255, 0}, false, false});
        bar.setPaneLook(1, {"", {0, 0, 0}, {0, 0, 0}, true, false});
        bar.setPaneLook(2, {"Product", {0, 0, 255}, {10, 20, 30}, false, true});
        QCOMPARE(bar.paneText(0), QStringLiteral("Connected"));
        const QImage image = bar.grab().toImage();
        auto at = [&](QPoint p) { return image.pixel(p) & 0xffffff; };
        const QRect r0 = bar.itemRect(0), r1 = bar.itemRect(1), r2 = bar.itemRect(2);
        QCOMPARE(r0.width(), 90);
        QCOMPARE(r1.width(), 350);
        QVERIFY(r2.width() >= 200);
        QCOMPARE(at(QPoint(r0.right() - 1, r0.bottom() - 1)), 0x00ff00u);     // solid fill
        QCOMPARE(at(r1.topLeft()), 0x000000u);                                  // hatched box outline
        QCOMPARE(at(QPoint(r2.left() + 2, r2.center().y())), 0x0a141eu);        // right-aligned: left is empty
        bool blueText = false;
        for (int x = r2.right() - 60; x < r2.right(); ++x)
            for (int y = r2.top(); y <= r2.bottom(); ++y)
                blueText |= qBlue(image.pixel(x, y)) > 200 && qRed(image.pixel(x, y)) < 60;
        QVERIFY(blueText);

        // A look that keeps the colours (pane 2 after a disconnection) changes only the
        // text and its side.
        StatusPaneLook textOnly{"Disconnected", {255, 255, 255}, {255, 0, 0}, false, false};
        textOnly.keepColors = true;
        bar.setPaneLook(2, textOnly);
        const QImage kept = bar.grab().toImage();
        QCOMPARE(kept.pixel(r2.right() - 2, r2.center().y()) & 0xffffff, 0x0a141eu);
        bool blueLeft = false;
        for (int x = r2.left(); x < r2.left() + 60; ++x)
            for (int y = r2.top(); y <= r2.bottom(); ++y)
                blueLeft |= qBlue(kept.pixel(x, y)) > 200 && qRed(kept.pixel(x, y)) < 60;
        QVERIFY(blueLeft);

        // An alignment other than left or right draws the background but no text.
        bar.SetPaneAlign(0, 1);
        const QImage noText = bar.grab().toImage();
        for (int x = r0.left(); x <= r0.right(); ++x)
            for (int y = r0.top(); y <= r0.bottom(); ++y)
                QCOMPARE(noText.pixel(x, y) & 0xffffff, 0x00ff00u);
    }

    // A pane added after the three of the main window shows the longest of its forms that
    // the bar's width leaves room for; the three keep 90 px, 350 px and at least 200 px,
    // and the bar is never narrower than the panes at their smallest.
    void fittingPaneShowsTheLongestFormThatFits()
    {
        CStatusBarEx bar;
        bar.setPaneLook(2, {"Product", {0, 0, 255}, {10, 20, 30}, false, true});
        const int pane = bar.addFittingPane();
        QCOMPARE(pane, 3);
        const QStringList forms{QStringLiteral("Station op-1 | Lot night | units 12 | passed 10 | failed 2 | "
                                               "load 0 | retests 1 | first-pass yield 83.3 %"),
                                QStringLiteral("FPY 83.3 % | passed 10 | failed 2 | load 0 | retests 1 | units 12"),
                                QStringLiteral("FPY 83.3 % | 10/2/0")};
        bar.setPaneForms(pane, forms);
        QCOMPARE(bar.paneText(pane), forms[0]);
        QCOMPARE(bar.paneToolTip(pane), forms[0]);
        QCOMPARE(bar.paneToolTip(2), QString());

        const QFontMetrics metrics(bar.font());
        const int kTextStart = 6;  // the pane's text starts after its parting line
        auto advance = [&metrics](const QString& s) { return metrics.horizontalAdvance(s); };
        // Three panes at their fixed or smallest widths, four gaps of 2 px.
        const int others = 90 + 350 + 200 + 4 * 2;
        const int minimum = bar.minimumSizeHint().width();
        QVERIFY2(minimum >= others + kTextStart + advance(forms[2]) && minimum <= others + advance(forms[2]) + 12,
                 qPrintable(QString::number(minimum)));

        struct Case {
            int width;
            int form;  // shown
        };
        const Case cases[] = {
            {minimum, 2},
            {others + advance(forms[1]) - 20, 2},
            {others + advance(forms[1]) + 12, 1},
            {others + advance(forms[0]) - 20, 1},
            {others + advance(forms[0]) + 12, 0},
            {others + advance(forms[0]) + 400, 0},  // the stretching pane takes the rest
        };
        for (const Case& c : cases) {
            bar.resize(c.width, CStatusBarEx::kHeight);
            const QString at = QStringLiteral("at %1 px").arg(c.width);
            QCOMPARE(bar.itemRect(0).width(), 90);
            QCOMPARE(bar.itemRect(1).width(), 350);
            QVERIFY2(bar.itemRect(2).width() >= 200, qPrintable(at));
            const QRect r = bar.itemRect(pane);
            QVERIFY2(r.left() > bar.itemRect(2).right() && r.right() < c.width, qPrintable(at));
            QVERIFY2(bar.shownText(pane) == forms[c.form], qPrintable(at + QStringLiteral(": ") + bar.shownText(pane)));
            QVERIFY2(kTextStart + advance(bar.shownText(pane)) <= r.width(), qPrintable(at));
        }
        // At the widest the fitting pane takes no more than its full form needs.
        QVERIFY(bar.itemRect(pane).width() <= advance(forms[0]) + 12);
        QVERIFY(bar.itemRect(2).width() >= 200 + 400 - 12);

        // A product name wider than 200 px widens pane 2 before the fitting pane grows,
        // at the bar's narrowest too: right-aligned, it would run over pane 1.
        const std::string product = "Tessoluxa Touch Panel Tester Model 2000";
        bar.setPaneLook(2, {product, {0, 0, 255}, {10, 20, 30}, false, true});
        QVERIFY(advance(QString::fromStdString(product)) > 200);
        for (const int width : {bar.minimumSizeHint().width(), 1280}) {
            bar.resize(width, CStatusBarEx::kHeight);
            QVERIFY2(bar.itemRect(2).width() >= advance(QString::fromStdString(product)) + 3, qPrintable(QString::number(width)));
            QVERIFY(kTextStart + advance(bar.shownText(pane)) <= bar.itemRect(pane).width());
            QVERIFY(bar.itemRect(pane).right() < width);
        }

        // Narrower than its minimum (forced by a window manager): the last form is cut
        // visibly inside the pane, never drawn past the bar's edge.
        bar.resize(bar.minimumSizeHint().width() - 40, CStatusBarEx::kHeight);
        QVERIFY(bar.shownText(pane).endsWith(QChar(0x2026)) || bar.shownText(pane).isEmpty());
        QVERIFY(kTextStart + advance(bar.shownText(pane)) <= bar.itemRect(pane).width());

        // A running task's progress at the right: the fitting pane makes room for it
        // (a shorter form), and takes the room back when the task ends.
        bar.resize(1280, CStatusBarEx::kHeight);
        bar.show();
        const QString before = bar.shownText(pane);
        TaskProgress* task = bar.addTaskProgress(QStringLiteral("Reading the profile..."));
        QTRY_VERIFY(task->geometry().width() > 0 && task->geometry().right() < 1280);
        QVERIFY2(bar.itemRect(pane).right() < task->geometry().left(),
                 qPrintable(QStringLiteral("%1 / %2").arg(bar.itemRect(pane).right()).arg(task->geometry().left())));
        QVERIFY(kTextStart + advance(bar.shownText(pane)) <= bar.itemRect(pane).width());
        QVERIFY(bar.shownText(pane) != before);
        delete task;
        QTRY_COMPARE(bar.shownText(pane), before);
        bar.hide();

        // A plain text replaces the forms.
        bar.SetPaneText(pane, QStringLiteral("x"));
        QCOMPARE(bar.shownText(pane), QStringLiteral("x"));
    }

    void progressCoversPanesZeroAndOneAfterResize()
    {
        CStatusBarEx bar;
        bar.resize(800, CStatusBarEx::kHeight);
        bar.show();
        bar.setProgressVisible(true);
        QVERIFY(bar.progress()->isVisible());
        const QRect expected(bar.itemRect(0).left() + 2, bar.itemRect(0).top(), 90 + 350,
                             CStatusBarEx::kHeight - 2);
        QCOMPARE(bar.progress()->geometry(), expected);
        bar.SetPaneWidth(0, 120);
        bar.resize(1000, CStatusBarEx::kHeight);
        QTRY_COMPARE(bar.progress()->geometry().width(), 120 + 350);
        bar.setProgressRange(0, 3);
        bar.setProgressPosition(0);
        bar.stepProgress();
        QCOMPARE(bar.progress()->value(), 1);
        bar.setProgressVisible(false);
        QVERIFY(!bar.progress()->isVisible());
    }
};

QTEST_MAIN(WidgetTest)
#include "WidgetTest.moc"
