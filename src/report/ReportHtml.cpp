/*
 * Renders a ReportData as one stand-alone HTML page in a chosen language. Page appends to a single
 * out_ string in a fixed order: head with inline style, header with the selection, summary tiles,
 * and then the station table, lot table, hourly chart, Pareto chart, failure heat maps and
 * retests. The sections after the summary are written only when the selection holds at least one
 * unit. Translated and stored text placed directly into markup goes through escapeHtml, while the
 * charts come from the helpers yieldChart, paretoChart, heatMap and percentBar. reportHtml builds
 * one Page, writes it once and returns the result as UTF-8 bytes.
 */
#include "report/ReportHtml.h"

#include <QStringList>

#include <algorithm>
#include <map>
#include <set>

#include "display/BarCell.h"
#include "record/ResultText.h"
#include "report/Svg.h"

namespace qm::report {

namespace {

// Most frequent failures the Pareto names one by one.
constexpr std::size_t kParetoShown = 15;

// Inlined into the page because the Content-Security-Policy written in the head allows only inline
// styles. The classes tile, pass, fail, yield, wide, worst, flag, note, legend and maps are the
// ones Page emits.
const char* const kStyle = R"(
:root{color-scheme:light}
body{font:14px/1.45 "Liberation Sans","WenQuanYi Micro Hei",Arial,sans-serif;margin:0;background:#eef0f4;color:#1d2330}
header{background:#1d2330;color:#fff;padding:18px 28px}
h1{margin:0;font-size:22px;font-weight:600}
header p{margin:4px 0 0;color:#c3c9d5}
main{padding:18px 28px;display:grid;grid-template-columns:repeat(auto-fit,minmax(560px,1fr));gap:18px}
section{background:#fff;border-radius:8px;padding:14px 18px;box-shadow:0 1px 3px rgba(20,30,50,.12);overflow-x:auto}
section.wide{grid-column:1/-1}
h2{font-size:16px;margin:0 0 10px;font-weight:600}
h3{font-size:13px;margin:10px 0 4px;font-weight:600;color:#4a5263}
.tiles{display:flex;gap:12px;flex-wrap:wrap}
.tile{flex:1;min-width:120px;border-radius:6px;padding:8px 14px;background:#f6f7f9}
.tile span{color:#5b6475;font-size:12px}
.tile b{display:block;font-size:28px;font-weight:600}
.tile small{color:#5b6475}
.tile.pass b{color:#2e9d5b}.tile.fail b{color:#d64541}.tile.yield{background:#e8f0fe}.tile.yield b{color:#1d4ed8}
table{border-collapse:collapse;width:100%}
th,td{padding:4px 6px;text-align:right;border-bottom:1px solid #e3e6eb;white-space:nowrap}
th{font-weight:600;color:#4a5263;font-size:12px}
th:first-child,td:first-child{text-align:left}
tr.worst td{background:#fdecea}
.note{color:#5b6475;font-size:12px;margin:6px 0 0}
.flag{color:#b42318;font-size:12px}
.legend span{display:inline-block;margin-right:14px;font-size:12px;color:#4a5263}
.legend i{display:inline-block;width:10px;height:10px;margin-right:4px;vertical-align:-1px}
.maps{display:flex;flex-wrap:wrap;gap:18px}
svg text{font-size:11px;fill:#4a5263}
svg.pbar{vertical-align:-1px;margin-left:6px}
)";

// Holds only a reference to the data, so the ReportData must outlive the Page. out_ keeps growing
// with each call, so write is meant to run once per Page.
class Page {
public:
    Page(const ReportData& data, Language language) : d_(data), lang_(language) {}

    QString write()
    {
        // The lang attribute comes from the translation table, so it follows the chosen language.
        out_ += QStringLiteral("<!DOCTYPE html>\n<html lang=\"%1\"><head><meta charset=\"utf-8\">\n")
                    .arg(t(TextId::ReportHtmlLang));
        // Nothing may be loaded or run: the page stands alone.
        out_ += QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                               "style-src 'unsafe-inline'\">\n");
        out_ += QStringLiteral("<meta name=\"viewport\" content=\"width=device-width\">\n<title>%1</title>\n")
                    .arg(escapeHtml(t(TextId::ReportTitle)));
        out_ += QStringLiteral("<style>") + QString::fromLatin1(kStyle) + QStringLiteral("</style></head><body>\n");
        header();
        out_ += QStringLiteral("<main>\n");
        summary();
        // With no units, only the summary and its note appear; every other section would be an
        // empty table or chart.
        if (d_.total.units > 0) {
            stations();
            lots();
            hours();
            pareto();
            failMap();
            retests();
        }
        out_ += QStringLiteral("</main></body></html>\n");
        return out_;
    }

private:
    // t fills a translated template with its arguments. e is the same text HTML-escaped, used
    // wherever the text goes straight into markup.
    QString t(TextId id, const QStringList& args = {}) const { return record::fillText(lang_, id, args); }
    QString e(TextId id, const QStringList& args = {}) const { return escapeHtml(t(id, args)); }

    // "2026-12-01T08:00:00.000Z" -> "2026-12-01 08:00"
    static QString shortTime(const QString& stored) { return stored.left(16).replace(QLatin1Char('T'), QLatin1Char(' ')); }

    // Without a yield value, the cell shows "-". Otherwise the value is rounded to one decimal, so
    // 96.27 becomes "96.3 %".
    static QString yieldText(const YieldCounts& c)
    {
        const auto y = c.firstPassYield();
        return y ? QString::number(*y, 'f', 1) + QStringLiteral(" %") : QStringLiteral("-");
    }

    // Each non-empty filter adds one phrase, and "all units" stands in when none is set. The
    // phrases are joined with ", " and escaped once, which also covers lot and station names
    // inserted into them.
    void header()
    {
        QStringList parts;
        if (!d_.selection.since.isEmpty())
            parts << t(TextId::ReportSince, {shortTime(d_.selection.since)});
        if (!d_.selection.lot.isEmpty())
            parts << t(TextId::ReportLot, {d_.selection.lot});
        if (!d_.selection.station.isEmpty())
            parts << t(TextId::ReportStation, {d_.selection.station});
        if (parts.isEmpty())
            parts << t(TextId::ReportAllUnits);
        out_ += QStringLiteral("<header><h1>%1</h1>\n<p>%2: <span data-figure=\"selection\">%3</span></p>\n<p>%4</p></header>\n")
                    .arg(e(TextId::ReportTitle), e(TextId::ReportSelection), escapeHtml(parts.join(QStringLiteral(", "))),
                         e(TextId::ReportMade, {shortTime(d_.selection.made), d_.selection.source}));
    }

    // The data-figure attribute gives each number a fixed name and is inserted unescaped, so
    // callers pass only fixed identifiers. The small line is added only when given.
    void tile(const QString& cls, const QString& figure, TextId label, const QString& value, const QString& small = {})
    {
        out_ += QStringLiteral("<div class=\"tile %1\"><span>%2</span><b data-figure=\"%3\">%4</b>%5</div>\n")
                    .arg(cls, e(label), figure, escapeHtml(value),
                         small.isEmpty() ? QString() : QStringLiteral("<small>") + escapeHtml(small) + QStringLiteral("</small>"));
    }

    void summary()
    {
        const YieldCounts& c = d_.total;
        out_ += QStringLiteral("<section class=\"wide\"><div class=\"tiles\">\n");
        tile(QString(), QStringLiteral("units"), TextId::ReportUnits, QString::number(c.units));
        tile(QStringLiteral("pass"), QStringLiteral("passed"), TextId::ReportPassed, QString::number(c.passed));
        tile(QStringLiteral("fail"), QStringLiteral("failed"), TextId::ReportFailed, QString::number(c.failed));
        tile(QString(), QStringLiteral("load"), TextId::ReportLoad, QString::number(c.load));
        tile(QString(), QStringLiteral("retests"), TextId::ReportRetests, QString::number(c.retests));
        // The subtext shows the counts behind the yield, such as "188 / 200", and is left out when
        // there were no first tests.
        tile(QStringLiteral("yield"), QStringLiteral("first-pass-yield"), TextId::ReportFirstPassYield, yieldText(c),
             c.firstTests > 0 ? QStringLiteral("%1 / %2").arg(c.firstPassed).arg(c.firstTests) : QString());
        out_ += QStringLiteral("</div>");
        if (c.units == 0)
            out_ += QStringLiteral("<p class=\"note\">") + e(TextId::ReportNoUnits) + QStringLiteral("</p>");
        out_ += QStringLiteral("</section>\n");
    }

    // The column order must match countsCells: units, passed, failed, load, retests, first-pass
    // yield.
    QString countsHeader(TextId first) const
    {
        QString s = QStringLiteral("<tr><th>") + e(first) + QStringLiteral("</th>");
        for (const TextId id : {TextId::ReportUnits, TextId::ReportPassed, TextId::ReportFailed, TextId::ReportLoad,
                                TextId::ReportRetests, TextId::ReportFirstPassYield})
            s += QStringLiteral("<th>") + e(id) + QStringLiteral("</th>");
        return s + QStringLiteral("</tr>\n");
    }

    static QString countsCells(const YieldCounts& c)
    {
        QString s;
        for (const int v : {c.units, c.passed, c.failed, c.load, c.retests})
            s += QStringLiteral("<td>%1</td>").arg(v);
        const auto y = c.firstPassYield();
        // The small percentage bar is added only when a yield exists.
        return s + QStringLiteral("<td>%1%2</td>").arg(yieldText(c), y ? percentBar(*y) : QString());
    }

    void stations()
    {
        // The station with the lowest first-pass yield stands out when there is more than one.
        const GroupRow* worst = nullptr;
        // With a single station nothing is flagged. Stations without a yield are skipped, so worst
        // always has one when it is dereferenced. The strict < keeps the first of equal yields, so
        // yields 97.0, 95.5 and 95.5 flag the second row.
        if (d_.stations.size() > 1) {
            for (const GroupRow& g : d_.stations) {
                const auto y = g.counts.firstPassYield();
                if (y && (!worst || *y < *worst->counts.firstPassYield()))
                    worst = &g;
            }
        }
        out_ += QStringLiteral("<section><h2>") + e(TextId::ReportPerStation) + QStringLiteral("</h2><table>\n") +
                countsHeader(TextId::ReportStationColumn);
        for (const GroupRow& g : d_.stations) {
            // Address comparison finds the flagged row, because worst points into the same vector.
            out_ += QStringLiteral("<tr%1><td>%2<br>%3</td>")
                        .arg(&g == worst ? QStringLiteral(" class=\"worst\"") : QString(), escapeHtml(g.name),
                             &g == worst ? QStringLiteral("<span class=\"flag\">") + e(TextId::ReportLowest) +
                                               QStringLiteral("</span>")
                                         : QString());
            out_ += countsCells(g.counts) + QStringLiteral("</tr>\n");
        }
        out_ += QStringLiteral("</table></section>\n");
    }

    void lots()
    {
        out_ += QStringLiteral("<section><h2>") + e(TextId::ReportLots) + QStringLiteral("</h2><table>\n") +
                countsHeader(TextId::ReportLotColumn);
        for (const GroupRow& g : d_.lots) {
            const QString started = shortTime(g.started);
            // An empty lot name shows "-", and the start time is cut to minutes.
            out_ += QStringLiteral("<tr><td>%1<br><small>%2 · %3</small></td>")
                        .arg(g.name.isEmpty() ? QStringLiteral("-") : escapeHtml(g.name), escapeHtml(started),
                             escapeHtml(g.station));
            out_ += countsCells(g.counts) + QStringLiteral("</tr>\n");
        }
        out_ += QStringLiteral("</table></section>\n");
    }

    void hours()
    {
        std::vector<StackedBar> bars;
        for (const GroupRow& g : d_.hours) {
            // "2026-12-01T08" -> "12-01 08:00"; a day "2026-12-01" -> "12-01"
            const QString label = g.name.size() >= 13 ? g.name.mid(5, 5) + QLatin1Char(' ') + g.name.mid(11, 2) +
                                                            QStringLiteral(":00")
                                                      : g.name.mid(5);
            const auto y = g.counts.firstPassYield();
            // -1 is passed when the group has no first-pass yield.
            bars.push_back({label, g.counts.passed, g.counts.failed, g.counts.load, y ? *y : -1.0});
        }
        out_ += QStringLiteral("<section class=\"wide\"><h2>") + e(d_.daily ? TextId::ReportPerDay : TextId::ReportPerHour) +
                QStringLiteral("</h2>");
        // The legend lists passed, failed, load and the yield line, using the same translated
        // labels as the tables.
        out_ += QStringLiteral("<div class=\"legend\"><span><i style=\"background:#2e9d5b\"></i>%1</span>"
                               "<span><i style=\"background:#d64541\"></i>%2</span>"
                               "<span><i style=\"background:#a3abb9\"></i>%3</span>"
                               "<span><i style=\"background:#2563eb;height:3px;vertical-align:3px\"></i>%4</span></div>\n")
                    .arg(e(TextId::ReportPassed), e(TextId::ReportFailed), e(TextId::ReportLoad),
                         e(TextId::ReportFirstPassYield) + QStringLiteral(" (%)"));
        out_ += yieldChart(bars);
        out_ += QStringLiteral("</section>\n");
    }

    QString failureLabel(const FailCount& f) const
    {
        const QString row = QString::number(f.cell.first), col = QString::number(f.cell.second);
        // Channel -1 is the cell's correlation, so its label has no channel or side.
        if (f.channel < 0)
            return t(TextId::ReportCellCorrelation, {row, col});
        return t(TextId::ReportCellChannel, {row, col, QString::number(f.channel), sideName(f.side)});
    }

    QString sideName(const QString& side) const
    {
        if (side == QLatin1String("low"))
            return t(TextId::RecordLow);
        if (side == QLatin1String("high"))
            return t(TextId::RecordHigh);
        if (side == QLatin1String("noise"))
            return t(TextId::ReportNoise);
        if (side == QLatin1String("correlation"))
            return t(TextId::ReportCorrelation);
        // Sides other than the four known ones are shown as stored, without translation.
        return side;
    }

    void pareto()
    {
        out_ += QStringLiteral("<section class=\"wide\"><h2>") + e(TextId::ReportPareto) + QStringLiteral("</h2>\n");
        int total = 0;
        // The total covers every failure, including those beyond kParetoShown, and paretoChart
        // receives it along with the shown bars.
        for (const FailCount& f : d_.failures)
            total += f.count;
        if (d_.failures.empty()) {
            out_ += QStringLiteral("<p class=\"note\">") + e(TextId::ReportNoFailures) + QStringLiteral("</p></section>\n");
            return;
        }
        std::vector<ParetoBar> bars;
        int shownCount = 0;
        // The failures arrive most frequent first, so the first kParetoShown entries are the
        // largest.
        for (std::size_t i = 0; i < std::min(kParetoShown, d_.failures.size()); ++i) {
            bars.push_back({failureLabel(d_.failures[i]), d_.failures[i].count});
            shownCount += d_.failures[i].count;
        }
        out_ += paretoChart(bars, total);
        // The note counts what the chart leaves out. With 20 kinds totalling 100 and the first 15
        // summing to 85, it reports 5 more kinds with 15 failures.
        if (d_.failures.size() > kParetoShown)
            out_ += QStringLiteral("<p class=\"note\">") +
                    e(TextId::ReportParetoMore, {QString::number(d_.failures.size() - kParetoShown),
                                                  QString::number(total - shownCount)}) +
                    QStringLiteral("</p>");
        out_ += QStringLiteral("</section>\n");
    }

    void failMap()
    {
        if (d_.failures.empty())
            return;
        // Rows: every cell that failed on any side, so that the maps line up.
        std::set<Cell> cells;
        // Keyed by side, then by (cell, channel); += merges any repeated entry.
        std::map<QString, std::map<std::pair<Cell, int>, int>> bySide;
        for (const FailCount& f : d_.failures) {
            cells.insert(f.cell);
            bySide[f.side][{f.cell, f.channel}] += f.count;
        }
        QStringList rowLabels;
        // std::set orders cells by row and then column, so map row r is always rowCells[r], on
        // every side.
        std::vector<Cell> rowCells(cells.begin(), cells.end());
        for (const Cell& c : rowCells)
            rowLabels << QStringLiteral("%1,%2").arg(c.first).arg(c.second);
        QStringList channels;
        for (int ch = 0; ch < kChannels; ++ch)
            channels << QString::number(ch);
        // Low, high and noise first, in that order, then any other side; the correlation last.
        QStringList sides{QStringLiteral("low"), QStringLiteral("high"), QStringLiteral("noise")};
        // std::map iterates its keys in sorted order, so extra sides follow low, high and noise
        // alphabetically.
        for (const auto& [side, counts] : bySide)
            if (!sides.contains(side) && side != QLatin1String("correlation"))
                sides << side;
        // Correlation is always listed; sides without entries in bySide are skipped in the loop
        // below.
        sides << QStringLiteral("correlation");
        out_ += QStringLiteral("<section class=\"wide\"><h2>") + e(TextId::ReportFailMap) +
                QStringLiteral("</h2><p class=\"note\">") + e(TextId::ReportFailMapNote) +
                QStringLiteral("</p><div class=\"maps\">\n");
        for (const QString& side : sides) {
            const auto found = bySide.find(side);
            if (found == bySide.end())
                continue;
            const auto& counts = found->second;
            const bool correlation = side == QLatin1String("correlation");
            out_ += QStringLiteral("<div><h3>") + escapeHtml(sideName(side)) + QStringLiteral("</h3>");
            // The correlation map has one unnamed column, and its lookups use channel -1 whatever
            // column index heatMap passes.
            out_ += heatMap(rowLabels, correlation ? QStringList{QString()} : channels, [&](int r, int c) {
                const auto it = counts.find({rowCells[static_cast<std::size_t>(r)], correlation ? -1 : c});
                // A (cell, channel) pair with no failures shows 0.
                return it == counts.end() ? 0 : it->second;
            });
            out_ += QStringLiteral("</div>\n");
        }
        out_ += QStringLiteral("</div></section>\n");
    }

    void retests()
    {
        // The share uses the totals, so it is shown even when no serial is listed.
        out_ += QStringLiteral("<section><h2>") + e(TextId::ReportRetests) + QStringLiteral("</h2><p>") +
                e(TextId::ReportRetestShare, {QString::number(d_.total.retests), QString::number(d_.total.units)}) +
                QStringLiteral("</p>\n");
        if (d_.retested.empty()) {
            out_ += QStringLiteral("<p class=\"note\">") + e(TextId::ReportNoRetests) + QStringLiteral("</p></section>\n");
            return;
        }
        out_ += QStringLiteral("<h3>") + e(TextId::ReportRetestedSerials) + QStringLiteral("</h3><table>\n<tr><th>%1</th><th>%2</th><th>%3</th><th>%4</th></tr>\n")
                    .arg(e(TextId::ReportSerial), e(TextId::ReportTests), e(TextId::ReportPassed), e(TextId::ReportFailed));
        // At most kRetestedShown rows, already ordered by the queries.
        for (const RetestedSerial& r : d_.retested)
            out_ += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td></tr>\n")
                        .arg(escapeHtml(r.serial), QString::number(r.tests), QString::number(r.passed),
                             QString::number(r.failed));
        out_ += QStringLiteral("</table></section>\n");
    }

    const ReportData& d_;
    Language lang_;
    QString out_;
};

}  // namespace

QByteArray reportHtml(const ReportData& data, Language language)
{
    // The Page lives only for this call, so it holds its reference to data only while the page is
    // written.
    return Page(data, language).write().toUtf8();
}

}  // namespace qm::report
