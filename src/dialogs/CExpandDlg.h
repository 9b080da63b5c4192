#pragma once
// The expand board setting dialog of the multi-board model: the number of expand
// boards and their eight bus addresses, the grid's rows and columns (Read, Save&Apply)
// and the expand table as an editable list (Initiation, Read, Save). OK stores the
// eleven page-249 fields; the opener then takes the new grid and table and restarts
// the tester (ExpandSetup::applyToStation).
//
// Every action reads the tester first and runs on the task runner, never on the UI
// thread; the controls, Cancel and the close box included, are disabled while an
// action runs, and a table save shows its progress row by row. Nothing is written
// from fields the tester never filled: OK and Save&Apply wait for a successful read
// of the fields, Save for a list that was read or filled with the default mapping;
// after a failed read either Read tries the whole reading again. Every failure is
// reported. A grid with rows or columns outside 0..8 is refused with a
// message and nothing is written. While the dialog is open the window tells the
// acquisition loop to keep the display's values (CQuillometricsMaxiDlgDlg); the
// connection sequence asks an open dialog to reload itself (refresh(0, 0)).
#include <QDialog>

#include <array>

#include "dialogs/DialogSupport.h"

class QLineEdit;
class QProgressBar;
class QPushButton;

namespace qm {
class CUSBChannel;
struct ExpandEntry;
}

namespace qm::dialogs {

class CEditListCtrl;

class CExpandDlg : public QDialog {
    Q_OBJECT
public:
    CExpandDlg(CUSBChannel& channel, TaskRunner runner, QWidget* parent = nullptr);

    void setMessageSink(MessageSink sink) { messages_ = std::move(sink); }

    // For tests and the screenshot.
    CEditListCtrl& mappingList() { return *list_; }
    QLineEdit& boardCountEdit() { return *boardCount_; }
    QLineEdit& addressEdit(int i) { return *addresses_[static_cast<std::size_t>(i)]; }
    QLineEdit& rowsEdit() { return *rows_; }
    QLineEdit& colsEdit() { return *cols_; }
    QProgressBar& progress() { return *progress_; }
    // True while tester work of this dialog runs.
    bool busy() const { return busy_ > 0; }
    // The fields (and the list) hold what the tester holds.
    bool fieldsLoaded() const { return fieldsLoaded_; }
    bool tableLoaded() const { return tableLoaded_; }

public slots:
    // The reload request of the connection sequence; any non-zero parameter is ignored.
    void refresh(qintptr wParam, qintptr lParam);
    void readGrid();          // Read (rows and columns)
    void saveAndApplyGrid();  // Save&Apply
    void initiateMapping();   // Initiation
    void readTable();         // Read (expand table)
    void saveTable();         // Save
    void accept() override;   // OK
    void reject() override;   // Cancel, Escape, close box: refused while tester work runs

signals:
    // An action finished (tests wait for it).
    void idle();

private:
    void buildControls();
    void reload(bool andTable);
    void showFields(int count, const std::array<int, 8>& addresses, int rows, int cols);
    void setListRows(int count);
    void fillList(const std::vector<ExpandEntry>& entries);
    std::vector<ExpandEntry> listEntries() const;
    void setBusy(bool on);
    void updateButtons();
    void tell(TextId id);

    CUSBChannel& channel_;
    TaskRunner runner_;
    MessageSink messages_;
    QLineEdit* boardCount_ = nullptr;
    std::array<QLineEdit*, 8> addresses_{};
    QLineEdit* rows_ = nullptr;
    QLineEdit* cols_ = nullptr;
    CEditListCtrl* list_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QList<QPushButton*> buttons_;
    QPushButton* readGrid_ = nullptr;
    QPushButton* saveApply_ = nullptr;
    QPushButton* initiation_ = nullptr;
    QPushButton* readTable_ = nullptr;
    QPushButton* saveTable_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    int busy_ = 0;
    bool fieldsLoaded_ = false;
    bool tableLoaded_ = false;
};

}  // namespace qm::dialogs
