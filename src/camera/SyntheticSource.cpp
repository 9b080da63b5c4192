/*
 * Produces test frames on a timer. start() zeroes the frame counter and starts the timer, and each
 * timeout runs tick(), which renders pattern() for the stored size and the current counter and
 * emits it through frameReady. stop() halts the timer but keeps the counter. pattern() depends
 * only on its arguments, so equal size and frame number give the same image.
 */
#include "camera/SyntheticSource.h"

#include <QPainter>

#include <array>

namespace qm::camera {

SyntheticSource::SyntheticSource(QSize size, std::chrono::milliseconds interval, QObject* parent)
    : IFrameSource(parent), size_(size)
{
    timer_.setInterval(interval);
    connect(&timer_, &QTimer::timeout, this, &SyntheticSource::tick);
}

void SyntheticSource::start()
{
    frameNumber_ = 0;
    timer_.start();
}

void SyntheticSource::stop()
{
    timer_.stop();
}

void SyntheticSource::tick()
{
    emit frameReady(pattern(size_, frameNumber_++));
}

QImage SyntheticSource::pattern(QSize size, int n)
{
    QImage image(size, QImage::Format_RGB888);
    image.fill(Qt::black);
    const int w = size.width();
    const int h = size.height();
    QPainter p(&image);
    static constexpr std::array<QRgb, 8> kBars{0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00,
                                               0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};
    const int barsHeight = h * 2 / 3;
    for (int i = 0; i < 8; ++i) {
        // Edges come from the total width, so rounding spreads the remainder: for width 10 the
        // bars are 1, 1, 1, 2, 1, 1, 1, 2 pixels wide.
        const int x0 = w * i / 8;
        const int x1 = w * (i + 1) / 8;
        p.fillRect(x0, 0, x1 - x0, barsHeight, QColor::fromRgb(kBars[static_cast<std::size_t>(i)]));
    }
    QLinearGradient ramp(0, 0, w, 0);
    ramp.setColorAt(0, Qt::black);
    ramp.setColorAt(1, Qt::white);
    p.fillRect(0, barsHeight, w, h - barsHeight, ramp);

    // The moving square: half the ramp's height, at least 2 pixels; it runs back and forth.
    const int rampHeight = h - barsHeight;
    const int side = std::max(2, rampHeight / 2);
    const int travel = std::max(1, w - side);
    const int step = std::max(1, w / 64);
    // The position cycles over 2·travel, forward then back: at 640×480 the side is 80, travel 560
    // and step 10, so frame 60 gives pos 600 and x = 1120 − 600 = 520.
    const int pos = (n * step) % (2 * travel);
    const int x = pos < travel ? pos : 2 * travel - pos;
    const int y = barsHeight + (rampHeight - side) / 2;
    p.fillRect(x, y, side, side, Qt::black);
    if (side > 2)
        p.fillRect(x + 1, y + 1, side - 2, side - 2, Qt::white);
    return image;
}

}  // namespace qm::camera
