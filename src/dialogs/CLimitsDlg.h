#pragma once
// Edit > "Limits from good panels": the limits a population of good panels supports.
// Opening reads the passing first tests of the production record (on the task queue)
// and shows, for the chosen cell, each channel's population, the limits in force and
// the proposed ones (mean ± K·σ) with their Cpk. K can be changed; nothing is written
// until Apply, which stores the chosen cell's proposal on the tester through the
// baseline dialog's Ok path, on the task queue with progress.
//
// Threads: the window lives on the UI thread; reading the record and writing the tester
// run as tasks of the window's task queue and report back on the UI thread. It never
// waits for either.
#include <QDialog>

#include "dialogs/DialogSupport.h"
#include "display/BarGrid.h"
#include "engine/CellSetting.h"
#include "record/LimitStats.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace qm {
class CUSBChannel;
}

namespace qm::dialogs {

class LimitStripsView;

class CLimitsDlg : public QDialog {
    Q_OBJECT
public:
    struct Params {
        CUSBChannel* channel = nullptr;  // outlives every posted task
        BarGrid* mainGrid = nullptr;     // the limits in force; refreshed after Apply
        TaskRunner post;
        Model model = Model::Unknown;
        Language language = Language::English;
        QString recordFile;
        int minUnits = 30;  // fewer passing first tests teach nothing
    };
    explicit CLimitsDlg(Params params, QWidget* parent = nullptr);

    void setMessageSink(MessageSink sink) { messages_ = std::move(sink); }
    bool busy() const { return busy_; }
    bool learned() const { return learned_; }
    const record::LearnedLimits& limits() const { return limits_; }
    // The chosen cell's population with the limits in force as the display holds them.
    const record::LearnedCell& shownCell() const;

signals:
    void learnFinished(bool ok);
    void applyFinished(bool ok);

private:
    void learn();
    void showCell();
    void apply();
    void setBusy(bool on);
    QString txt(TextId id) const { return qtext(p_.language, id); }

    Params p_;
    MessageSink messages_;
    record::LearnedLimits limits_;
    bool learned_ = false;
    bool busy_ = false;
    QComboBox* cell_ = nullptr;
    QDoubleSpinBox* k_ = nullptr;
    QLabel* summary_ = nullptr;
    LimitStripsView* strips_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* close_ = nullptr;
    QProgressBar* progress_ = nullptr;
};

}  // namespace qm::dialogs
