/*
 * Holds the newest frame and paints it centred on black, scaled with its aspect ratio kept.
 * setFrame and clear only store the image and schedule a repaint.
 */
#include "camera/PreviewWidget.h"

#include <QPainter>

namespace qm::camera {

PreviewWidget::PreviewWidget(QWidget* parent) : QWidget(parent)
{
    // Valid because paintEvent fills the whole rect first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(160, 120);
}

void PreviewWidget::setFrame(const QImage& frame)
{
    frame_ = frame;
    update();
}

void PreviewWidget::clear()
{
    frame_ = QImage();
    update();
}

void PreviewWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (frame_.isNull())
        return;
    const QSize fitted = frame_.size().scaled(size(), Qt::KeepAspectRatio);
    // For example, 640x480 in an 800x500 widget scales to 666x500, placed at x (800-666)/2 = 67.
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, frame_);
}

}  // namespace qm::camera
