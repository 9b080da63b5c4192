/*
 * Builds a one-row status-bar widget of a caption label, a fixed-width progress bar and a Cancel
 * button that starts hidden; clicks go to a stored callback that setCancel replaces.
 */
#include "display/TaskProgress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

namespace qm {

TaskProgress::TaskProgress(const QString& caption, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("taskProgress"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(4);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    bar_->setFixedWidth(120);
    // A range of 0..0 keeps the bar busy until setRange gives the size of the work.
    bar_->setRange(0, 0);
    cancel_ = new QToolButton(this);
    cancel_->hide();
    row->addWidget(label_);
    row->addWidget(bar_);
    row->addWidget(cancel_);
    connect(cancel_, &QToolButton::clicked, this, [this] {
        // The callback may be empty, as it is before any setCancel, so it is checked first.
        if (onCancel_)
            onCancel_();
    });
    setCaption(caption);
}

void TaskProgress::setCaption(const QString& caption) { label_->setText(caption); }

QString TaskProgress::caption() const { return label_->text(); }

void TaskProgress::setRange(int minimum, int maximum) { bar_->setRange(minimum, maximum); }

void TaskProgress::setValue(int value) { bar_->setValue(value); }

void TaskProgress::setCancel(const QString& text, std::function<void()> onCancel)
{
    onCancel_ = std::move(onCancel);
    cancel_->setText(text);
    // An empty text hides the button but still replaces the stored callback.
    cancel_->setVisible(!text.isEmpty());
}

}  // namespace qm
