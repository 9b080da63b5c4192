/*
 * Builds the operator's record texts from the language tables. fillText puts numbered arguments
 * into a table text, and every other function here assembles its line from fillText pieces.
 * resultLine names the unit and its verdict; for a failing unit it also names the first failing
 * cell and that cell's first failing channel or its correlation. waitingLine covers the pending
 * unit, and yieldLine and yieldForms cover the lot's yield, with yieldForms giving shorter and
 * shorter variants of the status bar text.
 */
#include "record/ResultText.h"

#include <QStringList>

namespace qm::record {

QString fillText(Language language, TextId id, const QStringList& args)
{
    const std::string_view t = text(language, id);
    const QString pattern = QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
    // One pass, so that a "%2" inside a serial number stays as typed.
    QString s;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        // Only one digit is read, so "%12" becomes argument 1 followed by "2". A "%" at the end of
        // the pattern, a "%" before a non-digit, and a number of 0 or beyond args.size() are all
        // copied as they stand.
        if (c == QLatin1Char('%') && i + 1 < pattern.size() && pattern[i + 1].isDigit()) {
            const int n = pattern[i + 1].digitValue();
            if (n >= 1 && n <= args.size()) {
                s += args[n - 1];
                ++i;
                continue;
            }
        }
        s += c;
    }
    return s;
}

QString unitName(Language language, const std::string& serial, std::int64_t number)
{
    // A non-empty serial is shown escaped, so its control characters stay visible; only an empty
    // serial falls back to the running number the store gave the unit.
    if (!serial.empty())
        return QString::fromStdString(escapedSerial(serial));
    return fillText(language, TextId::RecordUnitNumber, {QString::number(number)});
}

QString resultLine(Language language, const UnitRecord& unit, const StoredUnit& stored)
{
    const QString name = unitName(language, unit.serial, stored.id);
    QString line;
    switch (unit.verdict()) {
    case Verdict::Pass:
        line = fillText(language, TextId::RecordResultPass, {name});
        break;
    case Verdict::Load:
        line = fillText(language, TextId::RecordResultLoad, {name});
        break;
    case Verdict::Fail: {
        int failures = 0;  // failing channels and correlations over all cells
        for (const CellRecord& c : unit.cells)
            failures += static_cast<int>(c.failing.size()) + (c.correlationFailed() ? 1 : 0);
        // Cells are stored row by row, so the first Fail this loop meets is the first failing cell
        // in row order, and failing is ascending, so front() is its lowest channel. Example: cell
        // 0,1 fails channels 3 and 7 and cell 1,0 fails its correlation; failures is 3, the line
        // names channel 3 of cell 0,1 and then adds 2 more.
        for (const CellRecord& c : unit.cells) {
            if (c.verdict != Verdict::Fail)
                continue;
            const QString row = QString::number(c.row), col = QString::number(c.col);
            if (!c.failing.empty()) {
                const FailingChannel& f = c.failing.front();
                const QString side =
                    f.noise ? fillText(language, TextId::RecordNoise, {QString::number(f.value), QString::number(f.upper)})
                            : fillText(language, f.high ? TextId::RecordHigh : TextId::RecordLow);
                line = fillText(language, TextId::RecordResultFailChannel,
                                {name, row, col, QString::number(f.channel), side});
            } else {
                // A failing cell with no channel outside its limits is reported by its correlation
                // and threshold, each with three decimals; a missing value prints as 0.000.
                line = fillText(language, TextId::RecordResultFailCorrelation,
                                {name, row, col, QString::number(c.correlation.value_or(0.0), 'f', 3),
                                 QString::number(c.corrThreshold.value_or(0.0), 'f', 3)});
            }
            break;
        }
        if (failures > 1)
            line += fillText(language, TextId::RecordMoreFailures, {QString::number(failures - 1)});
        break;
    }
    }
    // The retest note is appended whatever the verdict.
    if (stored.retest)
        line += fillText(language, TextId::RecordRetest);
    return line;
}

QString waitingLine(Language language, const std::string& serial)
{
    // The running number comes from the StoredUnit only once the unit is stored, so a pending unit
    // without a serial shows "…" in its place.
    const QString name = serial.empty() ? fillText(language, TextId::RecordUnitNumber, {QStringLiteral("…")})
                                        : QString::fromStdString(escapedSerial(serial));
    return fillText(language, TextId::RecordWaiting, {name});
}

namespace {
QString yieldPercent(Language language, const YieldStats& stats)
{
    const auto fpy = stats.firstPassYield();
    // A first-pass yield prints with one decimal, so 97.5 becomes "97.5 %"; when there is none,
    // the table's no-yield text is used instead.
    return fpy ? QStringLiteral("%1 %").arg(*fpy, 0, 'f', 1) : fillText(language, TextId::RecordYieldNone);
}
}  // namespace

QString yieldLine(Language language, const Lot& lot, const YieldStats& stats)
{
    return fillText(language, TextId::RecordYield,
                    {lot.name, QString::number(stats.units), QString::number(stats.passed),
                     QString::number(stats.failed), QString::number(stats.load), QString::number(stats.retests),
                     yieldPercent(language, stats)});
}

QStringList yieldForms(Language language, const Lot& lot, const YieldStats& stats, int waitingForServer)
{
    const QString separator = QStringLiteral(" | ");
    const QString yield = yieldPercent(language, stats);
    const QString units = QString::number(stats.units), passed = QString::number(stats.passed),
                  failed = QString::number(stats.failed), load = QString::number(stats.load),
                  retests = QString::number(stats.retests);

    QString full = yieldLine(language, lot, stats);
    // The station is prefixed to the full form only, and only when it has a name.
    if (!lot.station.isEmpty())
        full = fillText(language, TextId::RecordStation, {lot.station}) + separator + full;
    const QString compact = fillText(language, TextId::RecordYieldCompact, {yield, passed, failed, load, retests, units});
    // There are five forms, longest first: the full form, compact with the lot, compact, tight
    // (without the unit count) and minimal (without retests and units).
    QStringList forms{full, compact + separator + fillText(language, TextId::RecordLot, {lot.name}), compact,
                      fillText(language, TextId::RecordYieldTight, {yield, passed, failed, load, retests}),
                      fillText(language, TextId::RecordYieldMinimal, {yield, passed, failed, load})};
    // The waiting count is appended only when it is positive: the long wording goes on the full
    // form and the short wording on the others, so every form keeps it last.
    if (waitingForServer > 0) {
        const QString count = QString::number(waitingForServer);
        forms[0] += separator + fillText(language, TextId::RecordUnitsWaiting, {count});
        for (qsizetype i = 1; i < forms.size(); ++i)
            forms[i] += separator + fillText(language, TextId::RecordUnitsWaitingShort, {count});
    }
    return forms;
}

}  // namespace qm::record
