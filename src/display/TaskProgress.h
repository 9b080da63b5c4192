#pragma once
// The progress of one running task in the status bar: what it is doing (plain text), a
// progress bar of its own and, when the task can be stopped, a Cancel button. Every task
// that runs beside the others (a profile transfer, the update check) has one, so that one
// task never resets or hides another's progress. The connection sequence keeps the bar
// laid over the first two panes (CStatusBarEx::progress()).
//
// Created by CStatusBarEx::addTaskProgress(); deleting it removes it from the status bar.
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QToolButton;

namespace qm {

class TaskProgress : public QWidget {
    Q_OBJECT
public:
    explicit TaskProgress(const QString& caption, QWidget* parent = nullptr);

    void setCaption(const QString& caption);
    // A range of 0..0 shows a busy bar (until the size of the work is known).
    void setRange(int minimum, int maximum);
    void setValue(int value);
    // Shows a Cancel button labelled `text` that calls `onCancel`; an empty text hides it.
    void setCancel(const QString& text, std::function<void()> onCancel);

    QString caption() const;
    QProgressBar& bar() const { return *bar_; }
    QToolButton& cancelButton() const { return *cancel_; }

private:
    QLabel* label_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QToolButton* cancel_ = nullptr;
    std::function<void()> onCancel_;
};

}  // namespace qm
