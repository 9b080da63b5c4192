// qmtool limits: limits learned from the passing first tests in the production record
// (learn), and stored on the tester as the baseline setting dialog's Ok stores them
// (apply).
#include <QCoreApplication>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "record/LimitSource.h"
#include "record/RecordSettings.h"
#include "tool/EngineSession.h"
#include "tool/ToolCommand.h"

namespace qm::tool {
namespace {

using record::LearnedLimits;

// Every field stays unset when its option is absent; learn and apply each reject the combinations
// that do not belong to them.
struct LimitsOptions {
    std::optional<std::string> db;
    std::optional<std::string> from;
    std::optional<std::string> lot;
    std::optional<std::string> station;
    std::optional<std::int64_t> since;
    std::optional<double> k;
    std::optional<long> minUnits;
    std::optional<std::pair<long, long>> cell;
    std::string format;  // "", "csv", "json"
};

// The whole text must be a base-10 number in [min, max]. An empty string, a sign, trailing
// characters or an out-of-range value give nothing: "3x" and "-1" fail for min 0, while "07" gives
// 7.
std::optional<long> wholeNumber(const std::string& text, long min, long max)
{
    long v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || v < min || v > max)
        return std::nullopt;
    return v;
}

// Reads the options; an empty string on success, else the usage error.
std::string parseOptions(const std::vector<std::string>& args, LimitsOptions& o)
{
    // Only --csv and --json stand alone; every other option consumes the next argument as its
    // value. A repeated option overwrites the earlier value, except the format flags, which may
    // not both be given.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--csv" || a == "--json") {
            if (!o.format.empty())
                return "give either --csv or --json";
            // Stripping the two dashes leaves "csv" or "json".
            o.format = a.substr(2);
            continue;
        }
        // An option in last place with no value after it is a usage error; a value that itself
        // starts with dashes is still taken as the value.
        if (i + 1 >= args.size())
            return "'" + a + "' needs a value";
        const std::string& v = args[++i];
        const auto bad = [&](const std::string& what) { return a + " takes " + what + ", not '" + v + "'"; };
        if (a == "--db") {
            if (v.empty())
                return bad("a record file or postgresql://USER@HOST[:PORT]/DB");
            o.db = v;
        } else if (a == "--from") {
            o.from = v;
        } else if (a == "--lot") {
            o.lot = v;
        } else if (a == "--station") {
            o.station = v;
        } else if (a == "--since") {
            // The parse result is stored and tested in one step, and an unparsable time leaves
            // nothing set.
            if (!(o.since = parseRecordTime(v)))
                return bad("a time (2026-12-01, 2026-12-01T08:00 or 2026-12-01T08:00Z)");
        } else if (a == "--k") {
            double k = 0;
            const auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), k);
            // The !(k > 0.0) form also rejects NaN; the accepted range is above 0 and up to 100.
            if (v.empty() || ec != std::errc() || ptr != v.data() + v.size() || !(k > 0.0) || k > 100.0)
                return bad("a number above 0 and up to 100");
            o.k = k;
        } else if (a == "--min-units") {
            if (!(o.minUnits = wholeNumber(v, 1, 100000000)))
                return bad("a whole number from 1");
        } else if (a == "--cell") {
            // ROW,COL needs a comma, and each side must be 0..7. "3,5" gives (3,5); "3" and
            // "3,5,1" fail, the latter because "5,1" has trailing characters.
            const auto comma = v.find(',');
            const auto r = comma == std::string::npos ? std::nullopt : wholeNumber(v.substr(0, comma), 0, 7);
            const auto c = comma == std::string::npos ? std::nullopt : wholeNumber(v.substr(comma + 1), 0, 7);
            if (!r || !c)
                return bad("ROW,COL from 0 to 7");
            o.cell = std::make_pair(*r, *c);
        } else {
            return "unknown option '" + a + "'";
        }
    }
    // An empty string means the parse succeeded.
    return {};
}

// Learns from the record named by --db; prints the reason and returns nothing when it
// cannot, or when the selection holds fewer passing first tests than --min-units.
std::optional<LearnedLimits> learnFromRecord(Context& ctx, const LimitsOptions& o)
{
    // Declared before the store, so the store is destroyed before the application object it may
    // depend on.
    const std::unique_ptr<QCoreApplication> app = coreApplicationForSql();
    record::RecordStore store;
    QString error;
    if (!store.open(QString::fromStdString(*o.db), true, error)) {
        fail(ctx, error.toStdString());
        return std::nullopt;
    }
    record::Selection selection;
    // Filters that were not given stay at the Selection defaults.
    selection.sinceMs = o.since;
    if (o.lot)
        selection.lotName = QString::fromStdString(*o.lot);
    if (o.station)
        selection.station = QString::fromStdString(*o.station);
    // K defaults to 6.0 when --k is absent.
    auto learned = record::learnLimits(store, selection, o.k.value_or(6.0), error);
    if (!learned) {
        fail(ctx, error.toStdString());
        return std::nullopt;
    }
    // The default minimum is 30 units, so a selection with 12 passing first tests fails unless
    // --min-units is 12 or lower.
    const long needed = o.minUnits.value_or(30);
    if (learned->units < needed) {
        fail(ctx, "the selection holds " + std::to_string(learned->units) + " passing first tests; at least " +
                      std::to_string(needed) + " are needed to learn limits (--min-units)");
        return std::nullopt;
    }
    return learned;
}

void printText(std::ostream& out, const LearnedLimits& l)
{
    // Both snprintf calls write into this fixed buffer and truncate anything longer than it.
    char line[200];
    out << l.units << " passing first tests, K " << record::formatNumber(l.k, 2) << "\n";
    // The quantile is held as a fraction and printed as a percentage with one decimal.
    out << "noise limit: "
        << (l.noiseLimit ? std::to_string(*l.noiseLimit) : std::string("none (no noise recorded)"))
        << " (the " << record::formatNumber(l.noiseQuantile * 100, 1)
        << " % quantile of each unit's largest active-channel noise over " << l.noiseUnits << " units)\n";
    for (const auto& cell : l.cells) {
        out << "cell " << cell.row << "," << cell.col << "\n";
        // The header widths match the columns of the row format below.
        std::snprintf(line, sizeof line, "  %2s %6s %9s %8s %6s %6s %13s %7s %6s %13s %7s\n", "ch", "units", "mean",
                      "sd", "min", "max", "current", "cpk", "base", "proposed", "cpk");
        out << line;
        for (const auto& c : cell.channels) {
            // Limit pairs print as lower..upper.
            const std::string current = std::to_string(c.currentLower) + ".." + std::to_string(c.currentUpper);
            const std::string proposed = std::to_string(c.proposed.lower) + ".." + std::to_string(c.proposed.upper);
            std::snprintf(line, sizeof line, "  %2d %6d %9s %8s %6u %6u %13s %7s %6u %13s %7s\n", c.channel,
                          c.stats.units, record::formatNumber(c.stats.mean, 2).c_str(),
                          record::formatNumber(c.stats.sd, 2).c_str(), unsigned{c.stats.min}, unsigned{c.stats.max},
                          current.c_str(), record::formatNumber(c.cpkCurrent, 2).c_str(), unsigned{c.proposed.base},
                          proposed.c_str(), record::formatNumber(c.cpkProposed, 2).c_str());
            out << line;
        }
    }
}

int learn(Context& ctx)
{
    LimitsOptions o;
    if (const std::string why = parseOptions(ctx.args, o); !why.empty())
        return usageError(ctx, why);
    // When --db is present, the failure can only come from --from or --cell, which decides the
    // message.
    if (!o.db || o.from || o.cell)
        return usageError(ctx, o.db ? "--from and --cell belong to apply" : "learn needs --db TARGET");
    const auto learned = learnFromRecord(ctx, o);
    if (!learned)
        return kExitFailure;
    if (o.format == "csv")
        ctx.out << record::formatLimitsCsv(*learned);
    else if (o.format == "json")
        ctx.out << record::formatLimitsJson(*learned);
    else
        printText(ctx.out, *learned);
    // A failed flush turns into the exit code that fail returns.
    return ctx.out.flush() ? 0 : fail(ctx, "the limits could not be written");
}

int apply(Context& ctx)
{
    LimitsOptions o;
    if (const std::string why = parseOptions(ctx.args, o); !why.empty())
        return usageError(ctx, why);
    // Exactly one source is allowed, so both given and neither given are rejected alike.
    if (o.db.has_value() == o.from.has_value())
        return usageError(ctx, "apply takes either --from FILE or --db TARGET");
    if (!o.format.empty())
        return usageError(ctx, "--csv and --json belong to learn");
    // The selection filters only apply when limits are learned from a record.
    if (o.from && (o.lot || o.station || o.since || o.k || o.minUnits))
        return usageError(ctx, "--lot, --station, --since, --k and --min-units go with --db");

    std::vector<record::CellLimits> cells;
    if (o.from) {
        // The whole file is read as-is into a string before parsing.
        std::ifstream in(*o.from, std::ios::binary);
        if (!in)
            return fail(ctx, "cannot read " + *o.from);
        std::stringstream text;
        text << in.rdbuf();
        std::string error;
        auto parsed = record::parseLimitsCsv(text.str(), error);
        if (!parsed)
            return fail(ctx, *o.from + ": " + error + "; nothing was written");
        cells = std::move(*parsed);
    } else {
        const auto learned = learnFromRecord(ctx, o);
        if (!learned)
            return kExitFailure;
        cells = record::proposedLimits(*learned);
    }
    if (o.cell) {
        // --cell keeps only the limits for that one cell.
        std::erase_if(cells, [&](const record::CellLimits& c) { return c.row != o.cell->first || c.col != o.cell->second; });
        if (cells.empty())
            return fail(ctx, "no limits for cell " + std::to_string(o.cell->first) + "," +
                                 std::to_string(o.cell->second) + "; nothing was written");
    }
    // This check also covers a source that holds no cells at all when no --cell filter was given.
    if (cells.empty())
        return fail(ctx, "no limits to apply; nothing was written");

    CellSession session(ctx);
    if (!session.start())
        return kExitFailure;
    // Every cell must lie on the tester's grid before the first one is written.
    std::vector<CellTarget> targets;
    // Each pick replaces the session's target, so every target is copied out right after its pick.
    for (const auto& c : cells) {
        if (!session.pick(c.row, c.col))
            return kExitFailure;
        targets.push_back(session.target());
    }
    Engine& engine = session.engine();
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // Cells are written in order; a failure stops the loop, and the cells before it stay
        // stored.
        const CellTransfer result = applyCellLimits(engine.channel, engine.grid, targets[i], cells[i].values);
        if (!result.ok)
            return fail(ctx, "the tester did not answer (" + result.failed + "); cell " +
                                 std::to_string(cells[i].row) + "," + std::to_string(cells[i].col) +
                                 " is not completely stored");
        int channels = 0;
        // Only channels whose set flag is true count as stored.
        for (bool set : cells[i].values.set)
            channels += set ? 1 : 0;
        ctx.out << "cell " << cells[i].row << "," << cells[i].col << ": baseline and limits of " << channels
                << " channels stored\n";
    }
    return 0;
}

int limits(Context& ctx)
{
    if (ctx.args.empty() || (ctx.args[0] != "learn" && ctx.args[0] != "apply"))
        return usageError(ctx, "say learn or apply");
    // The action is removed from the arguments so that learn and apply parse only options.
    const std::string action = ctx.args[0];
    ctx.args.erase(ctx.args.begin());
    return action == "learn" ? learn(ctx) : apply(ctx);
}

}  // namespace

void addLimitsCommands(CommandList& commands)
{
    commands.push_back(
        {"limits",
         "limits learn --db TARGET [--lot NAME] [--since TIME] [--station NAME] [--k K] [--min-units N] [--csv|--json]"
         " | limits apply (--from FILE | --db TARGET [--lot NAME] [--since TIME] [--station NAME] [--k K] [--min-units N])"
         " [--cell ROW,COL]",
         "limits from the passing first tests in the record (mean ± K·σ, Cpk, a noise limit); apply stores them "
         "on the tester as the baseline dialog's Ok does",
         limits});
}

}  // namespace qm::tool
