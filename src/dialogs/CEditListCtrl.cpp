#include "dialogs/CEditListCtrl.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace qm::dialogs {
namespace {

// Draws every cell itself: the text 6 px from the cell's left edge, vertically
// centred, elided at the end; the selected cell gets a focus rectangle as wide as its
// text (41 px when empty) plus margins, filled with the highlight colour while a
// second click may edit it. Row selection is not shown: the list selects cells.
class CellDelegate : public QStyledItemDelegate {
public:
    explicit CellDelegate(CEditListCtrl& list) : QStyledItemDelegate(&list), list_(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QRect cell = option.rect;
        const QString text = index.data(Qt::DisplayRole).toString();
        const QPalette& pal = option.palette;
        painter->save();
        painter->fillRect(cell, pal.base());
        QColor textColor = pal.color(QPalette::Text);
        const bool selected =
            list_.clicked() && index.row() == list_.selectedRow() && index.column() == list_.selectedColumn();
        if (selected) {
            const int textWidth = text.isEmpty() ? 41 : option.fontMetrics.horizontalAdvance(text);
            QRect focus = cell;
            focus.setLeft(cell.left() + 4);
            focus.setRight(std::min(cell.right(), focus.left() + textWidth + 6));
            if (list_.selectionValid()) {
                painter->fillRect(focus, pal.highlight());
                textColor = pal.color(QPalette::HighlightedText);
            }
            painter->setPen(QPen(pal.color(QPalette::Text), 1, Qt::DotLine));
            painter->drawRect(focus.adjusted(0, 0, -1, -1));
        }
        painter->setPen(textColor);
        const QRect textRect = cell.adjusted(6, 0, 0, 0);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          option.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
        painter->restore();
    }

private:
    CEditListCtrl& list_;
};

}  // namespace

CEditListCtrl::CEditListCtrl(QWidget* parent) : QTableWidget(parent)
{
    setItemDelegate(new CellDelegate(*this));
    // Editing starts only on the second click on the selected cell (mousePressEvent).
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setShowGrid(true);
    verticalHeader()->setVisible(false);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
}

QString CEditListCtrl::cellText(int row, int column) const
{
    const QTableWidgetItem* it = item(row, column);
    return it ? it->text() : QString();
}

void CEditListCtrl::setCellText(int row, int column, const QString& text)
{
    if (QTableWidgetItem* it = item(row, column))
        it->setText(text);
    else
        setItem(row, column, new QTableWidgetItem(text));
}

void CEditListCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QTableWidget::mousePressEvent(event);
        return;
    }
    clicked_ = true;
    const QModelIndex hit = indexAt(event->position().toPoint());
    if (hit.isValid()) {
        QTableWidget::mousePressEvent(event);  // closes an open editor (storing its text) and selects
        if (selectionValid_ && hit.row() == selectedRow_ && hit.column() == selectedColumn_) {
            edit(hit);
            return;
        }
        selectedRow_ = hit.row();
        selectedColumn_ = hit.column();
        selectionValid_ = true;
    } else {
        if (!editing())
            selectionValid_ = false;
        QTableWidget::mousePressEvent(event);
    }
    viewport()->update();
}

void CEditListCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A quick second click is a second click, not a separate gesture.
    mousePressEvent(event);
}

void CEditListCtrl::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void CEditListCtrl::focusOutEvent(QFocusEvent* event)
{
    QTableWidget::focusOutEvent(event);
    // The editor is a child of the list: focus moving into it keeps the selection, and
    // so does a popup (a context menu). Focus going to another widget or another window
    // (the window is deactivated before the new one has its focus widget) resets it.
    QWidget* now = QApplication::focusWidget();
    if (now != nullptr && (isAncestorOf(now) || now == this))
        return;
    if (now == nullptr && event->reason() != Qt::ActiveWindowFocusReason)
        return;
    resetSelection();
    viewport()->update();
}

void CEditListCtrl::resetSelection()
{
    selectedRow_ = -1;
    selectedColumn_ = -1;
    clicked_ = false;
    selectionValid_ = false;
}

}  // namespace qm::dialogs
