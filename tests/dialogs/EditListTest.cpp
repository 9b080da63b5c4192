// In-place editing of every cell of the editable list, driven by mouse and keys.
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "dialogs/CEditListCtrl.h"

using qm::dialogs::CEditListCtrl;

// Qt Test runs init before and cleanup after each slot, so every test starts with a fresh, active
// three-row, five-column list.
class EditListTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<CEditListCtrl> list_;

    // Clicks the centre of the cell's rectangle on the viewport, which is where the view receives
    // mouse events.
    void click(int row, int col)
    {
        const QRect r = list_->visualRect(list_->model()->index(row, col));
        QTest::mouseClick(list_->viewport(), Qt::LeftButton, {}, r.center());
    }
    // Null unless an editor is open; it looks only among the viewport's children.
    QLineEdit* editor() const { return list_->viewport()->findChild<QLineEdit*>(); }
    // Reads the stored text, not the open editor's, so a discarded edit leaves it unchanged.
    QString text(int row, int col) const { return list_->cellText(row, col); }

private slots:
    void init()
    {
        list_ = std::make_unique<CEditListCtrl>();
        list_->setColumnCount(5);
        list_->setRowCount(3);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 5; ++c)
                list_->setCellText(r, c, QStringLiteral("%1.%2").arg(r).arg(c));
        // The height leaves empty space below the three rows for the empty-area click.
        list_->resize(420, 160);
        list_->show();
        list_->activateWindow();
        // Clicks and the focus-loss test need the list to be the active window first.
        QVERIFY(QTest::qWaitForWindowActive(list_.get()));
    }
    void cleanup() { list_.reset(); }

    void firstClickSelectsSecondClickEditsThatCell()
    {
        click(1, 2);
        QCOMPARE(list_->selectedRow(), 1);
        QCOMPARE(list_->selectedColumn(), 2);
        QVERIFY(list_->selectionValid());
        QVERIFY(!list_->editing());

        click(1, 2);
        QVERIFY(list_->editing());
        QLineEdit* e = editor();
        QVERIFY(e != nullptr);
        QCOMPARE(e->text(), QStringLiteral("1.2"));
        // The editor lies over the selected cell, not over the first column.
        QVERIFY(list_->visualRect(list_->model()->index(1, 2)).contains(e->geometry().center()));
    }

    void clickingAnotherCellOnlyMovesTheSelection()
    {
        click(0, 1);
        click(2, 3);
        QVERIFY(!list_->editing());
        QCOMPARE(list_->selectedRow(), 2);
        QCOMPARE(list_->selectedColumn(), 3);
        click(0, 1);  // a former selection needs two clicks again
        QVERIFY(!list_->editing());
    }

    void endingTheEdit_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("key");  // 0: click another cell
        QTest::addColumn<QString>("stored");
        QTest::newRow("escape keeps the old text") << 2 << int(Qt::Key_Escape) << QStringLiteral("1.2");
        QTest::newRow("enter stores") << 2 << int(Qt::Key_Return) << QStringLiteral("42");
        QTest::newRow("clicking elsewhere stores") << 2 << 0 << QStringLiteral("42");
        QTest::newRow("first column editable") << 0 << int(Qt::Key_Return) << QStringLiteral("42");
    }
    // Two clicks open the editor; selectAll makes the typed "42" replace the old text rather than
    // append to it.
    void endingTheEdit()
    {
        QFETCH(int, column);
        QFETCH(int, key);
        QFETCH(QString, stored);
        click(1, column);
        click(1, column);
        QLineEdit* e = editor();
        QVERIFY(e != nullptr);
        e->selectAll();
        QTest::keyClicks(e, QStringLiteral("42"));
        if (key != 0)
            QTest::keyClick(e, Qt::Key(key));
        else
            click(2, 4);
        // QTRY because the editor may close only after pending events are processed.
        QTRY_VERIFY(!list_->editing());
        QCOMPARE(text(1, column), stored);
        QCOMPARE(text(0, column), QStringLiteral("0.%1").arg(column));  // no other cell changed
    }

    // A click on the empty area below the rows, and focus leaving for another window,
    // both end the selection: the next click on the cell selects it again, no editor.
    void emptyClickAndFocusLossReset()
    {
        click(1, 2);
        QVERIFY(list_->selectionValid());
        // Four pixels above the viewport's bottom lies below the last row.
        QTest::mouseClick(list_->viewport(), Qt::LeftButton, {}, QPoint(10, list_->viewport()->height() - 4));
        QVERIFY(!list_->selectionValid());
        click(1, 2);
        QVERIFY(!list_->editing());
        QVERIFY(list_->selectionValid());

        // A second window taking focus ends the list's selection.
        QLineEdit other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        other.setFocus();
        // Retried, since the focus change arrives through the event loop.
        QTRY_COMPARE(list_->selectedRow(), -1);
        QCOMPARE(list_->selectedColumn(), -1);
        QVERIFY(!list_->clicked());
        QVERIFY(!list_->selectionValid());
        list_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(list_.get()));
        // After the reset, the first click only selects again.
        click(1, 2);
        QVERIFY(!list_->editing());
    }
};

// Creates the application object and runs each private slot in turn.
QTEST_MAIN(EditListTest)
#include "EditListTest.moc"
