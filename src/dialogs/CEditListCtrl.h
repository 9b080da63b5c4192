#pragma once
// A report-style list whose every cell, the first column too, is edited in place:
// one click selects a cell (highlighted focus rectangle), a second click on the same
// cell opens an editor over it prefilled with its text, a click on another cell only
// moves the selection. Enter or leaving the editor stores the typed text, Escape keeps
// the old one. Focus leaving the list for another window resets the selection.
#include <QTableWidget>

namespace qm::dialogs {

class CEditListCtrl : public QTableWidget {
    Q_OBJECT
public:
    explicit CEditListCtrl(QWidget* parent = nullptr);

    // The selected cell, or (-1, -1).
    int selectedRow() const { return selectedRow_; }
    int selectedColumn() const { return selectedColumn_; }
    // Whether a second click on the selected cell opens the editor.
    bool selectionValid() const { return selectionValid_; }
    // Whether the list has been clicked since the selection was last reset.
    bool clicked() const { return clicked_; }
    // Whether an editor is open over a cell.
    bool editing() const { return state() == QAbstractItemView::EditingState; }

    // Rows × columns of text, for the dialog that fills the list.
    QString cellText(int row, int column) const;
    void setCellText(int row, int column, const QString& text);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // Enter ends an edit here; it must not reach the dialog's default button.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void resetSelection();

    int selectedRow_ = -1;
    int selectedColumn_ = -1;
    bool selectionValid_ = false;
    bool clicked_ = false;
};

}  // namespace qm::dialogs
