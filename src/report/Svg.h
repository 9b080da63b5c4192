#pragma once
// The report's charts as inline SVG: stacked yield bars with a yield line, a Pareto of
// failures, a heat map. Each returns one <svg> element; texts given to it are escaped here.
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace qm::report {

// Text for HTML and SVG content and attribute values.
QString escapeHtml(const QString& text);

struct StackedBar {
    QString label;
    int passed = 0, failed = 0, load = 0;
    double yield = -1;  // percent; negative: none
};
// Stacked bars (passed, failed, load) on the left axis (units), the yield as a line on
// the right one (0..100 %).
QString yieldChart(const std::vector<StackedBar>& bars);

struct ParetoBar {
    QString label;
    int count = 0;
};
// Horizontal bars, most frequent first, each with its count and the cumulative share of `total`.
QString paretoChart(const std::vector<ParetoBar>& bars, int total);

// A grid of `rows` × `columns` squares shaded by count (white for none); `value(r, c)`.
QString heatMap(const QStringList& rowLabels, const QStringList& columnLabels,
                const std::function<int(int, int)>& value);

// A thin horizontal bar for a percentage inside a table cell.
QString percentBar(double percent);

}  // namespace qm::report
