#pragma once
// The baseline setting dialog: the operator records rows of live values, averages them
// into a baseline, derives the limits, opens and closes channels, sets the view range,
// the correlation check and a custom channel order for one cell, and stores all of it
// on the tester with Ok. It works on a private copy of the cell (its own one-cell
// display); nothing reaches the tester before Ok. Cancel, Escape and the close box
// write nothing.
//
// Threads: the dialog lives on the UI thread. Loading the cell and storing it are
// several transfers with pauses; they run as one task each on the window's task queue
// (`post`), and their progress and result come back to the UI thread. The dialog never
// waits for the tester. While a store runs the dialog cannot be closed; a load can be
// abandoned with Cancel.
#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

#include "config/RawDataFile.h"
#include "config/Records.h"
#include "display/BarGrid.h"
#include "engine/CellSetting.h"
#include "resources/Texts.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QCheckBox;
class QRadioButton;
class QTableWidget;

namespace qm {
class CColorBar;
class CUSBChannel;
}  // namespace qm

namespace qm::dialogs {

class CheckPictureButton;

class CSettingDlg : public QDialog {
    Q_OBJECT
public:
    struct Params {
        CUSBChannel* channel = nullptr;  // the link; outlives every posted task
        BarGrid* mainGrid = nullptr;     // the main display's cells (live values, refresh after Ok)
        std::function<void(std::function<void()>)> post;  // runs a task off the UI thread, in order
        Model model = Model::Unknown;    // from the tester's device type
        int row = 0;
        int col = 0;
        Language language = Language::English;
    };

    explicit CSettingDlg(Params params, QWidget* parent = nullptr);
    ~CSettingDlg() override;

    // Operator messages and the reload question. By default message boxes; tests and
    // headless runs replace them.
    void setMessageSink(std::function<void(const QString&)> sink) { message_ = std::move(sink); }
    void setQuestionSink(std::function<bool(const QString&)> ask) { ask_ = std::move(ask); }

    bool busy() const { return busy_; }
    bool loaded() const { return loaded_; }
    // The working cell (tests and screenshots).
    BarCell workingCell() const { return work_.cell(0); }
    BarGrid& workingGrid() { return work_; }

    // Dialog units of the template converted to pixels with this dialog's font.
    QRect dialogUnits(int x, int y, int w, int h) const;

signals:
    // The cell was read from the tester (ok) or not; emitted on the UI thread.
    void loadFinished(bool ok);
    // Ok's transfers ended; on success the dialog closes right after.
    void storeFinished(bool ok);

public slots:
    void accept() override;  // Ok: checks every typed number, then stores on the task queue
    void reject() override;  // refused while a store runs

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    void setTexts();
    void startLoad();
    void applyLoaded(const CellTarget& target, const CellSettings& settings);
    void setBusy(bool busy);
    void showProgress(int done, int total);
    void say(const QString& text);
    QString txt(TextId id) const;

    // Buttons and check boxes.
    void readRow();
    void average();
    void openAll(std::uint8_t state);
    void wholeCellMode();
    void oneChannelMode();
    void applyOneChannel();
    void pickMode(bool byPercentage);
    void saveRows();
    void loadRows();
    std::string rawDataFile() const;

    // Typed numbers; a bad one is named in a message and nothing is done.
    bool typedInteger(QLineEdit* edit, TextId field, long& out);
    bool typedThreshold(double& out);

    std::vector<RawDataRow> tableRows() const;
    void setTableRows(const std::vector<RawDataRow>& rows);
    void insertRow(int at, const RawDataRow& row);
    void showAverageRow(const Counts& base);

    Params p_;
    BarGrid work_;  // one cell: the working copy
    CellTarget target_;
    CellSettings loadedSettings_;
    bool loaded_ = false;
    bool busy_ = false;
    bool storing_ = false;
    int readCounter_ = 0;
    std::function<void(const QString&)> message_;
    std::function<bool(const QString&)> ask_;
    QPixmap tile_;

    QWidget* content_ = nullptr;            // every control but Ok, Cancel, progress
    QTableWidget* rawTable_ = nullptr;      // 1001
    QPushButton* readButton_ = nullptr;     // 1002
    QPushButton* saveButton_ = nullptr;     // 1014
    QPushButton* loadButton_ = nullptr;     // 1013
    QTableWidget* averageRow_ = nullptr;    // 1003
    QPushButton* averageButton_ = nullptr;  // 1016
    QLineEdit* viewMax_ = nullptr;          // 1007
    QLineEdit* viewMin_ = nullptr;          // 1008
    CheckPictureButton* pearson_ = nullptr; // 1051
    QLineEdit* threshold_ = nullptr;        // 1017
    QRadioButton* byPercentage_ = nullptr;  // 1004
    QLineEdit* percentage_ = nullptr;       // 1006
    QRadioButton* byLimits_ = nullptr;      // 1005
    QLineEdit* offsetLower_ = nullptr;      // 1009
    QLineEdit* offsetUpper_ = nullptr;      // 1010
    QCheckBox* wholeCell_ = nullptr;        // 1055
    QCheckBox* oneChannel_ = nullptr;       // 1056
    QComboBox* channel_ = nullptr;          // 1054
    QPushButton* apply_ = nullptr;          // 1057
    QPushButton* openAll_ = nullptr;        // 1011
    QPushButton* closeAll_ = nullptr;       // 1012
    CColorBar* bar_ = nullptr;              // 1015
    QCheckBox* customOrder_ = nullptr;      // 1058
    QLineEdit* order_ = nullptr;            // 1059
    QPushButton* ok_ = nullptr;             // 1
    QPushButton* cancel_ = nullptr;         // 2
    QProgressBar* progress_ = nullptr;
    std::vector<QLabel*> labels_;
    std::vector<QWidget*> groups_;
};

}  // namespace qm::dialogs
