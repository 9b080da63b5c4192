/*
 * A checkable button that paints its own state picture followed by its text. paintEvent sizes the
 * picture to the smaller of the widget's height and one text line. It has picture() draw the
 * picture at the screen's pixel ratio, then draws the text 6 pixels to the right and a dotted
 * frame while the button has focus.
 */
#include "dialogs/CheckPictureButton.h"

#include <QPainter>
#include <QPainterPath>

#include "display/Palette.h"

namespace qm::dialogs {

CheckPictureButton::CheckPictureButton(QWidget* parent) : QAbstractButton(parent)
{
    // Checkable, so a click toggles isChecked, which paintEvent reads to choose the picture.
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
}

QSize CheckPictureButton::sizeHint() const
{
    const int side = fontMetrics().height();
    // The width is a square picture one text line high, the 6-pixel gap and the text. A 16-pixel
    // line with 40 pixels of text gives 62 × 16.
    return {side + 6 + fontMetrics().horizontalAdvance(text()), side};
}

QPixmap CheckPictureButton::picture(bool checked, int side, qreal dpr)
{
    // The pixmap holds side × dpr physical pixels but reports side logical pixels, so it stays
    // sharp on scaled screens. Side 16 at dpr 2 gives a 32 × 32 pixmap.
    QPixmap pm(QSize(side, side) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The box is inset by one pixel so its 1-pixel outline is not clipped at the edges.
    const QRectF box(1, 1, side - 2, side - 2);
    if (checked) {
        // A green plate with a white tick: the check is on.
        p.setPen(QPen(QColor(palette::kBarLatched), 1));
        p.setBrush(QColor(palette::kPassFill));
        p.drawRoundedRect(box, 3, 3);
        QPainterPath tick;
        tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
        tick.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.74);
        tick.lineTo(box.left() + box.width() * 0.80, box.top() + box.height() * 0.28);
        // The tick's stroke grows with the picture but is never thinner than 1.5 pixels.
        p.setPen(QPen(QColor(palette::kBarLatched), std::max(1.5, side / 7.0), Qt::SolidLine, Qt::RoundCap,
                      Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    } else {
        // A pale plate with a grey bar: the check is off.
        p.setPen(QPen(QColor(palette::kGrid), 1));
        p.setBrush(QColor(palette::kWhite));
        p.drawRoundedRect(box, 3, 3);
        p.setPen(QPen(QColor(palette::kHatch), std::max(1.5, side / 8.0), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(box.left() + box.width() * 0.28, box.center().y()),
                   QPointF(box.right() - box.width() * 0.28, box.center().y()));
    }
    return pm;
}

void CheckPictureButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int side = std::min(height(), fontMetrics().height());
    const int top = (height() - side) / 2;
    p.drawPixmap(0, top, picture(isChecked(), side, devicePixelRatioF()));
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const QRect textRect(side + 6, 0, width() - side - 6, height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic, text());
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        p.drawRect(textRect.adjusted(-2, 0, -1, -1));
    }
}

}  // namespace qm::dialogs
