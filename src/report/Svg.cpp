/*
 * Draws the report's charts as inline SVG markup strings and escapes the texts they contain. Local
 * helpers write numbers with one decimal and build rects, texts and the svg element. Each chart
 * first measures its data (largest count, number of bars or cells), then derives its size and
 * scales from that, and only then appends elements in drawing order, so later shapes are painted
 * over earlier ones. No chart keeps any state between calls.
 */
#include "report/Svg.h"

#include <algorithm>
#include <cmath>

namespace qm::report {

namespace {

const QString kPass = QStringLiteral("#2e9d5b");
const QString kFail = QStringLiteral("#d64541");
const QString kLoad = QStringLiteral("#a3abb9");
const QString kLine = QStringLiteral("#2563eb");

QString num(double v)
{
    // Fixed notation with one decimal, for example 12 becomes "12.0". QString::number does not use
    // the locale, so no comma can appear; yieldChart relies on this when it splits points at ','.
    return QString::number(v, 'f', 1);
}

// A round step for about `ticks` grid lines up to `max`.
int niceStep(int max, int ticks)
{
    // Each step is 1, 2, 5 or 10 times a power of ten, and at least 1. For example, max 137 with 4
    // ticks gives raw 34.25 and magnitude 10; 1 × 10 and 2 × 10 are too small, so the step is 50.
    const double raw = std::max(1.0, static_cast<double>(max) / ticks);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * magnitude >= raw)
            return static_cast<int>(m * magnitude);
    }
    return static_cast<int>(10 * magnitude);
}

QString rect(double x, double y, double w, double h, const QString& fill)
{
    return QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\"/>")
        .arg(num(x), num(y), num(w), num(h), fill);
}

QString text(double x, double y, const QString& content, const QString& anchor = QStringLiteral("start"),
             const QString& extra = {})
{
    // `anchor` and `extra` are inserted as they are, not escaped. `extra` must be well-formed
    // attribute text that starts with a space. Only `content` is escaped.
    return QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"%3\"%4>%5</text>")
        .arg(num(x), num(y), anchor, extra, escapeHtml(content));
}

QString svgOpen(int width, int height)
{
    // The viewBox equals the size, so one user unit is one pixel.
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" "
                          "viewBox=\"0 0 %1 %2\" role=\"img\">")
        .arg(width)
        .arg(height);
}

}  // namespace

QString escapeHtml(const QString& text)
{
    QString out;
    // The output is never shorter than the input, so its length is reserved up front.
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        // These five characters are enough for both element content and quoted attribute values.
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        default:
            // Control characters (a scanner's GS, say) shown as their code, never raw.
            if (c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\t'))
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

QString yieldChart(const std::vector<StackedBar>& bars)
{
    const int left = 48, right = 48, top = 16, bottom = 44, plotH = 200;
    const int n = static_cast<int>(bars.size());
    // The slot is 1000 px shared among the bars, kept between 4 and 64 px. For example, 10 bars
    // get 64 px each and 500 bars get 4 px each.
    const double slot = std::clamp(1000.0 / std::max(1, n), 4.0, 64.0);
    const int width = left + right + static_cast<int>(std::ceil(slot * n));
    const int height = top + plotH + bottom;
    int max = 1;
    for (const StackedBar& b : bars)
        max = std::max(max, b.passed + b.failed + b.load);
    const int step = niceStep(max, 4);
    // The axis is rounded up to whole steps. With max 137 and step 50 the axis ends at 150, with
    // grid lines at 0, 50, 100 and 150. max starts at 1, so axisMax is at least 1 and y() never
    // divides by zero.
    const int axisMax = ((max + step - 1) / step) * step;
    // Maps a unit count to a pixel row: 0 at the plot's bottom, axisMax at its top.
    const auto y = [&](double v) { return top + plotH - plotH * v / axisMax; };

    QString s = svgOpen(width, height);
    for (int v = 0; v <= axisMax; v += step) {
        s += QStringLiteral("<line x1=\"%1\" x2=\"%2\" y1=\"%3\" y2=\"%3\" stroke=\"#e3e6eb\"/>")
                 .arg(left)
                 .arg(width - right)
                 .arg(num(y(v)));
        s += text(left - 6, y(v) + 4, QString::number(v), QStringLiteral("end"));
    }
    // The right axis is labelled in percent and shares the plot height: 100 % is at the top.
    for (int p = 0; p <= 100; p += 25)
        s += text(width - right + 6, top + plotH - plotH * p / 100.0 + 4, QStringLiteral("%1 %").arg(p));
    // A label every few bars so that they never overlap (about 70 px each).
    const int labelEvery = std::max(1, static_cast<int>(std::ceil(70.0 / slot)));
    QStringList points;
    for (int i = 0; i < n; ++i) {
        const StackedBar& b = bars[static_cast<std::size_t>(i)];
        // Each bar takes the middle 70 % of its slot, which leaves 15 % gaps on both sides.
        const double x = left + slot * i + slot * 0.15, w = slot * 0.7;
        double base = 0;
        // Passed is drawn at the bottom, then failed, then load. Each piece starts where the
        // previous one ended. Since y() falls as the value rises, each rect's height y(base) −
        // y(base + count) is positive.
        for (const auto& [count, colour] : {std::pair{b.passed, kPass}, {b.failed, kFail}, {b.load, kLoad}}) {
            if (count > 0)
                s += rect(x, y(base + count), w, y(base) - y(base + count), colour);
            base += count;
        }
        // A bar with a negative yield has no point on the line.
        if (b.yield >= 0)
            points << QStringLiteral("%1,%2").arg(num(x + w / 2), num(top + plotH - plotH * b.yield / 100.0));
        if (i % labelEvery == 0)
            s += text(x + w / 2, top + plotH + 16, b.label, QStringLiteral("middle"));
    }
    // A line needs two points. A single point still gets its dot from the circle loop below.
    if (points.size() > 1)
        s += QStringLiteral("<polyline fill=\"none\" stroke=\"%1\" stroke-width=\"2\" points=\"%2\"/>")
                 .arg(kLine, points.join(QLatin1Char(' ')));
    // The dots are drawn after the line so that they sit on top of it.
    for (const QString& p : points) {
        const auto xy = p.split(QLatin1Char(','));
        s += QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"2.5\" fill=\"%3\"/>").arg(xy[0], xy[1], kLine);
    }
    s += QStringLiteral("<line x1=\"%1\" x2=\"%2\" y1=\"%3\" y2=\"%3\" stroke=\"#8a93a3\"/>")
             .arg(left)
             .arg(width - right)
             .arg(top + plotH);
    return s + QStringLiteral("</svg>");
}

QString paretoChart(const std::vector<ParetoBar>& bars, int total)
{
    const int labelW = 210, barW = 360, rowH = 20, top = 4;
    const int width = labelW + barW + 110;
    // One 20 px row per bar. No bars give an empty 8 px high chart.
    const int height = top + rowH * static_cast<int>(bars.size()) + 4;
    int max = 1;
    for (const ParetoBar& b : bars)
        max = std::max(max, b.count);
    QString s = svgOpen(width, height);
    int cumulative = 0;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const ParetoBar& b = bars[i];
        cumulative += b.count;
        const double y = top + rowH * static_cast<double>(i);
        // Bars are scaled to the largest count, with a minimum of 1 px, so even small counts stay
        // visible.
        const double w = std::max(1.0, barW * static_cast<double>(b.count) / max);
        s += text(labelW - 8, y + 14, b.label, QStringLiteral("end"));
        s += rect(labelW, y + 3, w, rowH - 6, kFail);
        s += text(labelW + w + 6, y + 14, QString::number(b.count));
        // The running share of `total`. For example, with total 200 and counts 80 then 50, the
        // rows read 40.0 % and 65.0 %. A total of 0 shows 0.0 %.
        s += text(width - 4, y + 14,
                  QStringLiteral("%1 %").arg(QString::number(total > 0 ? 100.0 * cumulative / total : 0.0, 'f', 1)),
                  QStringLiteral("end"), QStringLiteral(" class=\"cumulative\""));
    }
    return s + QStringLiteral("</svg>");
}

QString heatMap(const QStringList& rowLabels, const QStringList& columnLabels,
                const std::function<int(int, int)>& value)
{
    const int labelW = 44, cellW = 16, cellH = 14, top = 16;
    const int rows = static_cast<int>(rowLabels.size()), cols = static_cast<int>(columnLabels.size());
    const int width = labelW + cellW * cols + 4, height = top + cellH * rows + 4;
    // If every value is 0, max stays 0. No cell is then drawn, so the ratio below is never
    // computed.
    int max = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            max = std::max(max, value(r, c));
    QString s = svgOpen(width, height);
    // Drawn first, so that empty cells show this background.
    s += rect(labelW, top, cellW * cols, cellH * rows, QStringLiteral("#f6f7f9"));
    for (int c = 0; c < cols; ++c) {
        // With more than 4 columns only every fourth column is labelled, so labels in 16 px cells
        // do not overlap.
        if (cols <= 4 || c % 4 == 0)
            s += text(labelW + cellW * c + cellW / 2.0, top - 4, columnLabels[c], QStringLiteral("middle"));
    }
    for (int r = 0; r < rows; ++r) {
        s += text(labelW - 6, top + cellH * r + 11, rowLabels[r], QStringLiteral("end"));
        for (int c = 0; c < cols; ++c) {
            const int v = value(r, c);
            if (v <= 0)
                continue;
            // Light to dark red; the square root keeps rare failures visible beside frequent ones.
            const double t = std::sqrt(static_cast<double>(v) / max);
            const auto mix = [t](int from, int to) { return static_cast<int>(std::lround(from + (to - from) * t)); };
            const QString colour = QStringLiteral("#%1%2%3")
                                       .arg(mix(0xfc, 0x99), 2, 16, QLatin1Char('0'))
                                       .arg(mix(0xbb, 0x0d), 2, 16, QLatin1Char('0'))
                                       .arg(mix(0xa1, 0x0d), 2, 16, QLatin1Char('0'));
            // Each cell is inset 1 px, which leaves a thin gap between cells. The title shows "row
            // / column: count" on hover.
            s += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\"><title>%6</title></rect>")
                     .arg(labelW + cellW * c + 1)
                     .arg(top + cellH * r + 1)
                     .arg(cellW - 2)
                     .arg(cellH - 2)
                     .arg(colour, escapeHtml(QStringLiteral("%1 / %2: %3").arg(rowLabels[r], columnLabels[c]).arg(v)));
        }
    }
    return s + QStringLiteral("</svg>");
}

QString percentBar(double percent)
{
    // The bar is 100 px wide, so one percent is one pixel. Values outside 0..100 are clamped.
    const double w = std::clamp(percent, 0.0, 100.0);
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"10\" class=\"pbar\">") +
           rect(0, 0, 100, 10, QStringLiteral("#f1d4d2")) + rect(0, 0, w, 10, kPass) + QStringLiteral("</svg>");
}

}  // namespace qm::report
