#include "display/CStatusBarEx.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include "display/Fonts.h"

namespace qm {

namespace {
constexpr int kGap = 2;  // between panes
constexpr int kTop = 2;  // pane tops leave room for the bar's top border
// A fitting pane opens with a thin line that parts it from the pane before it (whose
// text may be right-aligned against it); its text starts kFitInset px in, and a little
// room stays after it.
constexpr int kFitInset = 6;
constexpr int kTextPad = kFitInset + 4;
// Room beside each task progress (the status bar's layout spacing and more).
constexpr int kTaskSpacing = 8;
// Room a fixed pane's text needs beside its own width: 1 px before, 2 px after.
constexpr int kPlainPad = 3;

QColor toColor(Rgb c) { return QColor(c.r, c.g, c.b); }
}  // namespace

CStatusBarEx::CStatusBarEx(QWidget* parent) : QStatusBar(parent)
{
    setSizeGripEnabled(false);
    setFixedHeight(kHeight);
    setFont(fonts::make({20, 0, false, QFont::Normal, true}));

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setTextVisible(false);
    progress_->setGeometry(0, 0, progressWidth_, 10);
    progress_->setRange(0, 100);
    progress_->setValue(50);
    progress_->hide();

    SetPaneCount(3);
    SetPaneWidth(0, 90);
    SetPaneWidth(1, 350);
    SetPaneWidth(2, 200, true);
}

CStatusBarEx::Pane* CStatusBarEx::pane(int index)
{
    return index >= 0 && index < paneCount() ? &panes_[static_cast<std::size_t>(index)] : nullptr;
}

const CStatusBarEx::Pane* CStatusBarEx::pane(int index) const
{
    return index >= 0 && index < paneCount() ? &panes_[static_cast<std::size_t>(index)] : nullptr;
}

void CStatusBarEx::SetPaneCount(int n)
{
    panes_.assign(static_cast<std::size_t>(std::max(0, n)), Pane{});
    for (Pane& p : panes_)
        p.backColor = palette().color(QPalette::Button);
    update();
}

int CStatusBarEx::addPane(int width)
{
    Pane p;
    p.backColor = palette().color(QPalette::Button);
    p.width = width;
    panes_.push_back(p);
    update();
    return paneCount() - 1;
}

int CStatusBarEx::addFittingPane()
{
    const int index = addPane(0);
    panes_.back().fitting = true;
    updateGeometry();
    return index;
}

void CStatusBarEx::setPaneForms(int index, const QStringList& forms)
{
    Pane* p = pane(index);
    if (!p || !p->fitting)
        return;
    p->forms = forms;
    p->text = forms.value(0);
    updateGeometry();  // the last form sets the minimum width
    update();
}

int CStatusBarEx::formWidth(const QString& form) const
{
    return QFontMetrics(font()).horizontalAdvance(form) + kTextPad;
}

void CStatusBarEx::SetPaneWidth(int index, int width, bool stretch)
{
    if (Pane* p = pane(index)) {
        p->width = width;
        p->stretch = stretch;
        update();
    }
}

void CStatusBarEx::SetPaneText(int index, const QString& text)
{
    if (Pane* p = pane(index)) {
        p->text = text;
        if (p->fitting)
            p->forms = QStringList{text};
        updateGeometry();  // a stretching pane is at least as wide as its text
        update();
    }
}

void CStatusBarEx::SetPaneTextColor(int index, QColor color)
{
    if (Pane* p = pane(index)) {
        p->textColor = color;
        update();
    }
}

void CStatusBarEx::SetPaneBackMode(int index, int mode)
{
    if (Pane* p = pane(index)) {
        p->backMode = mode;
        update();
    }
}

void CStatusBarEx::SetPaneBackColor(int index, QColor color)
{
    if (Pane* p = pane(index)) {
        p->backColor = color;
        update();
    }
}

void CStatusBarEx::SetPaneAlign(int index, int align)
{
    if (Pane* p = pane(index)) {
        p->align = align;
        update();
    }
}

void CStatusBarEx::setPaneLook(int index, const StatusPaneLook& look)
{
    Pane* p = pane(index);
    if (!p)
        return;
    p->text = QString::fromStdString(look.text);
    p->align = look.alignRight ? AlignRight : AlignLeft;
    if (!look.keepColors) {
        p->textColor = toColor(look.textColor);
        p->backColor = look.systemBackground ? palette().color(QPalette::Button) : toColor(look.background);
        p->backMode = look.hatched ? BackHatched : BackSolid;
    }
    updateGeometry();  // a stretching pane is at least as wide as its text
    update();
}

QString CStatusBarEx::paneText(int index) const
{
    const Pane* p = pane(index);
    return p ? p->text : QString();
}

QString CStatusBarEx::shownText(int index) const
{
    const Pane* p = pane(index);
    if (!p)
        return {};
    if (!p->fitting || p->forms.isEmpty())
        return p->text;
    const int room = paneWidths()[static_cast<std::size_t>(index)];
    for (const QString& form : p->forms)
        if (formWidth(form) <= room)
            return form;
    // Narrower than the bar's minimum (a window manager may force it): cut the last form
    // visibly rather than let it run under the edge.
    const QString cut = QFontMetrics(font()).elidedText(p->forms.last(), Qt::ElideRight, std::max(0, room - kTextPad));
    return formWidth(cut) <= room ? cut : QString();
}

QString CStatusBarEx::paneToolTip(int index) const
{
    const Pane* p = pane(index);
    return p && p->fitting ? p->forms.value(0) : QString();
}

std::vector<int> CStatusBarEx::paneWidths() const
{
    // Every pane at its smallest first; the room left goes to the fitting panes up to
    // their first form, in order, and what remains to the stretching pane.
    std::vector<int> widths(panes_.size());
    int room = width() - tasksWidth();
    for (std::size_t i = 0; i < panes_.size(); ++i) {
        widths[i] = smallestWidth(panes_[i]);
        room -= widths[i] + kGap;
    }
    // Narrower than that (a window manager may force it): the fitting panes give up
    // what is missing, so that nothing lies past the bar's edge.
    for (std::size_t i = panes_.size(); i-- > 0 && room < 0;) {
        if (panes_[i].fitting) {
            const int less = std::min(widths[i], -room);
            widths[i] -= less;
            room += less;
        }
    }
    for (std::size_t i = 0; i < panes_.size(); ++i) {
        const Pane& p = panes_[i];
        if (!p.fitting || p.forms.isEmpty() || room <= 0)
            continue;
        const int more = std::min(room, formWidth(p.forms.first()) - widths[i]);
        if (more > 0) {
            widths[i] += more;
            room -= more;
        }
    }
    for (std::size_t i = 0; i < panes_.size() && room > 0; ++i) {
        if (panes_[i].stretch) {
            widths[i] += room;
            room = 0;
        }
    }
    return widths;
}

QRect CStatusBarEx::itemRect(int index) const
{
    if (index < 0 || index >= paneCount())
        return {};
    const std::vector<int> widths = paneWidths();
    int x = 0;
    for (int i = 0; i < index; ++i)
        x += widths[static_cast<std::size_t>(i)] + kGap;
    return QRect(x, kTop, widths[static_cast<std::size_t>(index)], height() - kTop);
}

int CStatusBarEx::smallestWidth(const Pane& p) const
{
    if (p.fitting)
        return p.forms.isEmpty() ? 0 : formWidth(p.forms.last());
    // A stretching pane is at least as wide as its text (the product name, drawn
    // right-aligned), so that the text never runs over the pane before it.
    if (p.stretch && (p.align == AlignLeft || p.align == AlignRight))
        return std::max(p.width, QFontMetrics(font()).horizontalAdvance(p.text) + kPlainPad);
    return p.width;
}

int CStatusBarEx::tasksWidth() const
{
    // The status bar lays the task progresses out at its right; the panes leave them
    // that room, so that a running task does not cover the lot's yield.
    int w = 0;
    for (const TaskProgress* task : taskProgresses())
        if (!task->isHidden())
            w += task->sizeHint().width() + kTaskSpacing;
    return w;
}

QSize CStatusBarEx::minimumSizeHint() const
{
    int w = tasksWidth();
    for (const Pane& p : panes_)
        w += smallestWidth(p) + kGap;
    return {std::max(w, QStatusBar::minimumSizeHint().width()), kHeight};
}

bool CStatusBarEx::event(QEvent* event)
{
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved) {
        // A task progress came or went: the panes take the room anew.
        updateGeometry();
        update();
    }
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        for (int i = 0; i < paneCount(); ++i) {
            if (itemRect(i).contains(help->pos()) && !paneToolTip(i).isEmpty()) {
                QToolTip::showText(help->globalPos(), paneToolTip(i), this, itemRect(i));
                return true;
            }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QStatusBar::event(event);
}

void CStatusBarEx::ShowProgress(int firstPane, int lastPane)
{
    progressFirstPane_ = firstPane;
    progressLastPane_ = lastPane;
    const QRect r1 = itemRect(firstPane);
    const QRect r2 = itemRect(lastPane);
    progressWidth_ = firstPane == lastPane ? r1.width() : r2.width() + r1.width();
    // r1's bottom as an exclusive edge, as the height rule counts it.
    const int bottom = r1.top() + r1.height();
    progress_->setGeometry(r1.left() + 2, r1.top(), progressWidth_ - r1.left(), bottom - 2 * r1.top() + 2);
}

void CStatusBarEx::setProgressVisible(bool visible)
{
    if (visible) {
        if (progressShown_)
            return;
        progress_->show();
        progressShown_ = true;
        ShowProgress(0, 1);
        repaint();
    } else {
        progress_->hide();
        progressShown_ = false;
    }
}

void CStatusBarEx::setProgressRange(int minimum, int maximum) { progress_->setRange(minimum, maximum); }

void CStatusBarEx::setProgressPosition(int position) { progress_->setValue(position); }

void CStatusBarEx::stepProgress()
{
    // A step past the end wraps to the start, as a stepping progress control does.
    const int next = progress_->value() + 1;
    progress_->setValue(next > progress_->maximum() ? progress_->minimum() : next);
}

TaskProgress* CStatusBarEx::addTaskProgress(const QString& caption)
{
    auto* task = new TaskProgress(caption, this);
    // As wide as it needs, at the right: the room beside it stays the panes'.
    task->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    addPermanentWidget(task);
    task->show();
    return task;
}

QList<TaskProgress*> CStatusBarEx::taskProgresses() const
{
    return findChildren<TaskProgress*>(Qt::FindDirectChildrenOnly);
}

void CStatusBarEx::resizeEvent(QResizeEvent* event)
{
    QStatusBar::resizeEvent(event);
    if (progressShown_)
        ShowProgress(progressFirstPane_, progressLastPane_);
}

void CStatusBarEx::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    const QFontMetrics metrics(font());
    for (int i = 0; i < paneCount(); ++i) {
        const Pane& pane = panes_[static_cast<std::size_t>(i)];
        const QRect r = itemRect(i);
        const QString text = shownText(i);
        if (pane.backMode == BackSolid) {
            p.fillRect(r, pane.backColor);
        } else if (pane.backMode == BackHatched) {
            p.setPen(Qt::black);
            p.setBrush(Qt::white);
            p.drawRect(r.adjusted(0, 0, -1, -1));
            p.fillRect(r.adjusted(1, 1, -1, -1), QBrush(QColor(155, 155, 155), Qt::DiagCrossPattern));
        }
        p.setPen(pane.textColor);
        if (pane.fitting) {
            p.setPen(palette().color(QPalette::Mid));
            p.drawLine(r.left() + 2, r.top() + 2, r.left() + 2, r.bottom() - 2);
            p.setPen(pane.textColor);
        }
        if (pane.fitting && pane.align == AlignLeft)
            p.drawText(QPoint(r.left() + kFitInset, r.top() + metrics.ascent()), text);
        else if (pane.align == AlignLeft)
            p.drawText(QPoint(r.left() + 1, r.top() + metrics.ascent()), text);
        else if (pane.align == AlignRight)
            p.drawText(QPoint(r.right() + 1 - metrics.horizontalAdvance(text) - 2, r.top() + metrics.ascent()), text);
    }
}

}  // namespace qm
