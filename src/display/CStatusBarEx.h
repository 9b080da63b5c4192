#pragma once
// The main window's status bar: owner-drawn panes, each with its own text, text
// colour, background (status bar's own, a solid colour, or a hatched box) and
// alignment, and a progress indicator laid over panes 0 and 1 during long operations.
#include <QColor>
#include <QProgressBar>
#include <QStatusBar>
#include <QString>
#include <QStringList>
#include <vector>

#include "display/PaneLook.h"
#include "display/TaskProgress.h"

namespace qm {

class CStatusBarEx : public QStatusBar {
    Q_OBJECT
public:
    enum BackMode { BackDefault = 0, BackSolid = 1, BackHatched = 2 };
    enum Align { AlignLeft = 0, AlignRight = 2 };
    static constexpr int kHeight = 22;

    // Three panes as the main window uses them: 90 px, 350 px, and the rest (at least
    // 200 px); the progress range 0..100 at 50, hidden.
    explicit CStatusBarEx(QWidget* parent = nullptr);

    // Replaces every pane by n default ones (no fill, black text, empty, left-aligned).
    void SetPaneCount(int n);
    int paneCount() const { return static_cast<int>(panes_.size()); }
    // Appends a pane of fixed width after the others, which keep their settings (the
    // stretching pane gives up the room); returns its index.
    int addPane(int width);
    // Appends a pane whose text comes in several forms (setPaneForms): it takes the room
    // its first form needs as far as the other panes leave it (fixed panes keep their
    // width, a stretching pane its minimum) and shows the first form that fits in it;
    // its tool tip is the first form. Returns its index.
    int addFittingPane();
    // The forms of a fitting pane's text, the full one first and shorter ones after it
    // by what matters less; the last one sets the pane's (and the bar's) minimum width.
    void setPaneForms(int pane, const QStringList& forms);
    // Width of a pane; a stretching pane takes what is left, but at least `width`.
    void SetPaneWidth(int pane, int width, bool stretch = false);

    void SetPaneText(int pane, const QString& text);
    void SetPaneTextColor(int pane, QColor color);
    void SetPaneBackMode(int pane, int mode);
    void SetPaneBackColor(int pane, QColor color);
    void SetPaneAlign(int pane, int align);
    // All of a pane at once, as the engine describes it.
    void setPaneLook(int pane, const StatusPaneLook& look);

    // The pane's text (a fitting pane: its first form).
    QString paneText(int pane) const;
    // The text as drawn: a fitting pane's form chosen for its width, else paneText.
    QString shownText(int pane) const;
    // The tool tip over the pane (a fitting pane: its first form), empty for none.
    QString paneToolTip(int pane) const;
    // The pane's item rectangle in the status bar.
    QRect itemRect(int pane) const;

    // Lays the progress indicator over panes first..last.
    void ShowProgress(int firstPane, int lastPane);
    // Shows (over panes 0 and 1) or hides the progress indicator.
    void setProgressVisible(bool visible);
    void setProgressRange(int minimum, int maximum);
    void setProgressPosition(int position);
    void stepProgress();
    QProgressBar* progress() const { return progress_; }

    // A progress of its own for one running task, shown at the bar's right; the caller
    // deletes it when the task ends. Tasks shown at once line up side by side.
    TaskProgress* addTaskProgress(const QString& caption);
    QList<TaskProgress*> taskProgresses() const;

    // Room for every pane at its smallest: fixed widths, stretching minimums, the last
    // form of each fitting pane; a main window does not get narrower than this.
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Pane {
        int backMode = BackDefault;
        QColor backColor;
        QColor textColor = Qt::black;
        QString text;
        int align = AlignLeft;
        int width = 100;
        bool stretch = false;
        bool fitting = false;
        QStringList forms;  // a fitting pane's texts, full first
    };
    Pane* pane(int index);
    const Pane* pane(int index) const;
    // Every pane's width at the bar's current width.
    std::vector<int> paneWidths() const;
    // The room the task progresses at the right take.
    int tasksWidth() const;
    // A pane's width when the bar is at its narrowest.
    int smallestWidth(const Pane& p) const;
    // The width a fitting pane needs to show this text whole.
    int formWidth(const QString& form) const;

    std::vector<Pane> panes_;
    QProgressBar* progress_ = nullptr;
    int progressFirstPane_ = 0;
    int progressLastPane_ = 0;
    int progressWidth_ = 300;
    bool progressShown_ = false;
};

}  // namespace qm
