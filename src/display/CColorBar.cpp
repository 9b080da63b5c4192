/*
 * Widget that shows a BarGrid. A precise timer judges the grid every tick and asks for a repaint
 * only when the grid's version has moved past the one last painted. The paint renders a snapshot
 * into a kept frame image and copies it to the screen. Outside Main mode it maps the mouse to a
 * row, column and channel position, and a double-click there cycles that channel's state.
 */
#include "display/CColorBar.h"

#include <QMouseEvent>
#include <QPainter>

#include "display/CellGeometry.h"

namespace qm {

CColorBar::CColorBar(BarGrid& grid, QWidget* parent, Mode mode) : QWidget(parent), grid_(grid)
{
    setAttribute(Qt::WA_OpaquePaintEvent);  // the paint covers every pixel
    setAttribute(Qt::WA_NoSystemBackground);
    timer_.setParent(this);  // reachable as the widget's child "tick timer"
    timer_.setObjectName(QStringLiteral("tick timer"));
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &CColorBar::tick);
    setMode(mode);
    timer_.start();
}

void CColorBar::setMode(Mode mode)
{
    mode_ = mode;
    timer_.setInterval(mode == Mode::Main ? 5 : 10);
    setMouseTracking(mode == Mode::Baseline);
    // Version 0 never matches, because the grid's counter starts at 1 and only grows, so the next
    // tick repaints.
    paintedVersion_ = 0;  // the look changes: paint again
    update();
}

void CColorBar::setLanguage(Language language)
{
    language_ = language;
    paintedVersion_ = 0;
    update();
}

void CColorBar::ClearExcess() { grid_.clearExcess(); }

bool CColorBar::tick()
{
    // Judging runs on every tick, whether or not a paint follows.
    const std::uint64_t version = grid_.judge(showFooter());
    if (version == paintedVersion_ || repaintPending_)
        return false;
    // Stays set until paintEvent clears it, so ticks in between queue no further updates.
    repaintPending_ = true;
    update();
    return true;
}

void CColorBar::HitTest()
{
    const int rows = grid_.rows();
    const int cols = grid_.cols();
    if (rows <= 0 || cols <= 0)
        return;
    // Example: a width of 801 with 4 columns gives cells 200 pixels wide, so x = 450 falls in
    // column 2.
    const double cellW = (width() - 1.0) / cols;
    const double cellH = (height() - 1.0) / rows;
    if (!(cellW > 0 && cellH > 0))
        return;  // a bar one pixel wide or high has no cells to hit (and x / 0 has no integer)
    const double chanW = cellW / kChannels;
    const int x = mousePoint_.x();
    hitCol_ = truncInt(x / cellW);
    hitRow_ = truncInt(mousePoint_.y() / cellH);
    // hitPos_ changes only when x lies strictly inside a channel's span, 2 pixels in from the left
    // and 1 from the right; on a separator it keeps its earlier value.
    for (int k = 0; k < kChannels; ++k)
        if (truncInt(k * chanW + hitCol_ * cellW + 2) < x && x < truncInt((k + 1) * chanW + hitCol_ * cellW - 1))
            hitPos_ = k;
}

QImage CColorBar::render(QSize size, double dpr)
{
    QImage image(size * dpr, QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    renderer_.render(image, grid_.snapshot(), options());
    return image;
}

void CColorBar::paintEvent(QPaintEvent*)
{
    repaintPending_ = false;
    const double dpr = devicePixelRatioF();
    const QSize deviceSize = size() * dpr;
    // Kept between paints so the renderer can recognise its own last frame and restore only what
    // that frame drew.
    if (frame_.size() != deviceSize || frame_.devicePixelRatio() != dpr) {
        frame_ = QImage(deviceSize, QImage::Format_RGB32);
        frame_.setDevicePixelRatio(dpr);
    }
    const BarGrid::Snapshot snapshot = grid_.snapshot();
    renderer_.render(frame_, snapshot, options());
    HitTest();
    // Taken from the snapshot rather than the grid, so a change made after the snapshot still
    // differs and brings another paint.
    paintedVersion_ = snapshot.version;

    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), frame_);
}

void CColorBar::mouseMoveEvent(QMouseEvent* event)
{
    if (mode_ == Mode::Main) {
        event->ignore();
        return;
    }
    mousePoint_ = event->position().toPoint();
    QWidget::mouseMoveEvent(event);
}

void CColorBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (mode_ == Mode::Main) {
        event->ignore();  // the main window handles the mouse itself
        return;
    }
    mousePoint_ = event->position().toPoint();
    // Hit-test the point clicked (not the last paint's), since a display whose data
    // did not change is not repainted.
    HitTest();
    // A point right of or below the grid gives indexes outside it, and the states are then left as
    // they are.
    if (hitRow_ >= 0 && hitCol_ >= 0 && hitRow_ < grid_.rows() && hitCol_ < grid_.cols())
        grid_.cycleState(BarGrid::storageIndex(hitRow_, hitCol_), hitPos_);
    update();
    QWidget::mouseDoubleClickEvent(event);
}

}  // namespace qm
