#include "dialogs/LimitStrips.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "display/Fonts.h"
#include "display/Palette.h"

namespace qm::dialogs {

using namespace qm::palette;

namespace {

// The count range a strip shows: the population and the proposed limits with a margin;
// limits in force outside it are drawn at the edge as an arrow.
struct Scale {
    double lo = 0, hi = 1;
    int top = 0, bottom = 1;
    double y(double v) const { return bottom - (v - lo) / (hi - lo) * (bottom - top); }
    bool inside(double v) const { return v >= lo && v <= hi; }
};

Scale scaleFor(const record::LearnedChannel& c, int top, int bottom)
{
    double lo = std::min<double>(c.stats.min, c.proposed.lower);
    double hi = std::max<double>(c.stats.max, c.proposed.upper);
    // Limits in force join the range when they lie near it (a wrapped or far limit does not).
    const double span = std::max(hi - lo, 8.0);
    if (c.currentLower >= lo - span && c.currentLower < lo)
        lo = c.currentLower;
    if (c.currentUpper <= hi + span && c.currentUpper > hi)
        hi = c.currentUpper;
    const double margin = std::max((hi - lo) * 0.08, 2.0);
    return {lo - margin, hi + margin, top, bottom};
}

}  // namespace

QString cpkText(double cpk)
{
    if (std::isinf(cpk))
        return cpk > 0 ? QStringLiteral("∞") : QStringLiteral("-∞");
    return QString::number(cpk, 'f', cpk >= 10 || cpk <= -10 ? 0 : 2);
}

QColor cpkColour(double cpk)
{
    return QColor(cpk < record::kCapableCpk ? kCorrBad : kCorrGood);
}

namespace {

int yOf(const Scale& s, double v)
{
    return static_cast<int>(std::lround(s.y(std::clamp(v, s.lo, s.hi))));
}

// A limit across the strip, or, when it lies off the strip (a wrapped or far limit), a
// small arrow at the edge it lies beyond.
void limitMark(QPainter& p, const Scale& s, int left, int right, double v, const QColor& colour, Qt::PenStyle style)
{
    p.setPen(QPen(colour, 2, style));
    if (s.inside(v)) {
        const int y = yOf(s, v);
        p.drawLine(left, y, right, y);
        return;
    }
    const bool under = v < s.lo;
    const int y = under ? s.bottom - 1 : s.top + 1;
    const int mid = (left + right) / 2;
    const int d = under ? -5 : 5;
    p.setPen(QPen(colour, 2));
    p.drawLine(mid - 4, y + d, mid, y);
    p.drawLine(mid + 4, y + d, mid, y);
}

QColor currentLimitColour()
{
    return QColor(kBlack);
}

QColor proposedLimitColour()
{
    return QColor(kBarWithin);
}

}  // namespace

void paintLimitStrips(QPainter& p, const QRect& area, const record::LearnedCell& cell, double k)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);  // pixel-aligned shapes; text only is smoothed
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.fillRect(area, QColor(kWhite));
    const QFont font = fonts::make({13.0, 0});
    p.setFont(font);
    const int numberRow = 16;  // channel numbers on top
    const int cpkRow = 14;     // Cpk in force, then proposed, below
    const int top = area.top() + numberRow;
    const int bottom = area.bottom() - 2 * cpkRow - 2;
    const double width = area.width() / static_cast<double>(kChannels);
    for (int ch = 0; ch < kChannels; ++ch) {
        const int left = area.left() + static_cast<int>(std::lround(ch * width));
        const int right = area.left() + static_cast<int>(std::lround((ch + 1) * width)) - 1;
        const QRect strip(left + 1, top, right - left - 2, bottom - top);
        p.setPen(QColor(kNumberText));
        p.drawText(QRect(left, area.top(), right - left + 1, numberRow), Qt::AlignCenter, QString::number(ch));
        const record::LearnedChannel* c = cell.find(ch);
        if (!c) {  // closed: hatched like a masked channel of the display
            p.fillRect(strip, QBrush(QColor(kHatch), Qt::DiagCrossPattern));
            p.setPen(QColor(kGrid));
            p.drawRect(strip);
            continue;
        }
        const Scale s = scaleFor(*c, strip.top() + 1, strip.bottom() - 1);
        const int mid = (strip.left() + strip.right()) / 2;
        const int half = std::max(2, strip.width() / 4);
        // The proposed window as the display's band of values within the limits.
        p.fillRect(QRect(QPoint(strip.left() + 1, yOf(s, c->proposed.upper)),
                         QPoint(strip.right() - 1, yOf(s, c->proposed.lower))),
                   QColor(kBandWithin));
        // Population: mean ± K·σ box, min..max whisker, mean.
        const double reach = k * c->stats.sd;
        p.setPen(QColor(kGrid));
        p.setBrush(QColor(kBoxWithin));
        p.drawRect(QRect(QPoint(mid - half, yOf(s, c->stats.mean + reach)),
                         QPoint(mid + half, yOf(s, c->stats.mean - reach))));
        p.setBrush(Qt::NoBrush);
        p.setPen(QColor(kBlack));
        const int yMin = yOf(s, c->stats.min), yMax = yOf(s, c->stats.max);
        p.drawLine(mid, yMax, mid, yMin);
        p.drawLine(mid - half / 2, yMax, mid + half / 2, yMax);
        p.drawLine(mid - half / 2, yMin, mid + half / 2, yMin);
        p.setPen(QPen(QColor(kBaseline), 2));
        const int yMean = yOf(s, c->stats.mean);
        p.drawLine(mid - half, yMean, mid + half, yMean);
        // Limits: in force (black, dashed), proposed (blue).
        for (const std::uint16_t v : {c->currentUpper, c->currentLower})
            limitMark(p, s, strip.left() + 1, strip.right() - 1, v, currentLimitColour(), Qt::DashLine);
        for (const std::uint16_t v : {c->proposed.upper, c->proposed.lower})
            limitMark(p, s, strip.left() + 1, strip.right() - 1, v, proposedLimitColour(), Qt::SolidLine);
        p.setPen(QColor(kGrid));
        p.drawRect(strip);
        // Cpk: in force, then proposed.
        const QRect now(left, bottom + 2, right - left + 1, cpkRow);
        p.setPen(cpkColour(c->cpkCurrent));
        p.drawText(now, Qt::AlignCenter, cpkText(c->cpkCurrent));
        p.setPen(cpkColour(c->cpkProposed));
        p.drawText(now.translated(0, cpkRow), Qt::AlignCenter, cpkText(c->cpkProposed));
    }
    p.restore();
}

LimitStripsView::LimitStripsView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("strips"));
    setMinimumSize(640, 260);
}

void LimitStripsView::setCell(const record::LearnedCell& cell, double k)
{
    cell_ = cell;
    k_ = k;
    update();
}

void LimitStripsView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintLimitStrips(p, rect(), cell_, k_);
}

}  // namespace qm::dialogs
