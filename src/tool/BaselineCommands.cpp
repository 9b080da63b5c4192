// qmtool commands for the baseline setting of one cell: record (rows of live values in
// the raw-data file format) and baseline (average, derive the limits and store the cell
// as the baseline setting dialog's Average and Ok would).
#include <charconv>
#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config/RawDataFile.h"
#include "engine/CellSetting.h"
#include "files/SaveFile.h"
#include "tool/EngineSession.h"
#include "tool/ToolCommand.h"

namespace qm::tool {
namespace {

using namespace std::chrono_literals;

// A wrong command line: `why`, or that an option is missing or does not go with another.
int usage(Context& ctx, const std::string& why = {})
{
    // An empty `why` falls back to the generic text; record and baseline pass nothing after a
    // parse that succeeded but whose options do not combine.
    return usageError(ctx, why.empty() ? "an option is missing or two exclude each other" : why);
}

// Parses the whole text as a base-10 long and accepts it only inside [min, max]. Empty text, a
// leading '+' or space, trailing characters or overflow all give nullopt. For example, "7x" stops
// at 'x' and fails, and "-1" parses but fails a minimum of 0.
std::optional<long> number(std::string_view text, long min, long max)
{
    long v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || v < min || v > max)
        return std::nullopt;
    return v;
}

// "A,B" with each part a whole number in [min, max].
std::optional<std::pair<long, long>> pair(const std::string& text, long min, long max)
{
    // Splits at the first comma only. "3,5" gives (3, 5), but in "1,2,3" the second part "2,3" has
    // trailing text and fails.
    const auto comma = text.find(',');
    if (comma == std::string::npos)
        return std::nullopt;
    const auto a = number(std::string_view(text).substr(0, comma), min, max);
    const auto b = number(std::string_view(text).substr(comma + 1), min, max);
    if (!a || !b)
        return std::nullopt;
    return std::make_pair(*a, *b);
}

// Each field stays unset until its option appears. The commands then decide which combinations
// they accept.
struct Options {
    std::optional<std::pair<long, long>> cell;
    std::optional<long> rows;
    std::optional<std::string> out;
    std::optional<std::string> from;
    std::optional<long> percentage;
    std::optional<std::pair<long, long>> offsets;  // LOW, HIGH
};

// Reads the options; a repeated, unknown or malformed one is a usage error (text in `why`).
bool parseOptions(const std::vector<std::string>& args, Options& o, std::string& why)
{
    // Options and values alternate strictly, so every even index is taken as an option name and
    // the next argument as its value, even if that value looks like an option.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (i + 1 >= args.size()) {
            why = "'" + a + "' needs a value";
            return false;
        }
        const std::string& v = args[++i];
        auto bad = [&](const std::string& what) {
            why = a + " takes " + what + ", not '" + v + "'";
            return false;
        };
        // The check for a repeat comes before parsing, so a second occurrence fails even when both
        // values are valid.
        const bool repeated = (a == "--cell" && o.cell) || (a == "--rows" && o.rows) || (a == "--out" && o.out) ||
                              (a == "--from" && o.from) || (a == "--percentage" && o.percentage) ||
                              (a == "--offsets" && o.offsets);
        if (repeated) {
            why = a + " given twice";
            return false;
        }
        if (a == "--cell") {
            // The assignment stores nullopt when the text is malformed, so the negated result
            // triggers `bad`. Both ROW and COL must lie in 0..7.
            if (!(o.cell = pair(v, 0, 7)))
                return bad("ROW,COL from 0 to 7");
        } else if (a == "--rows") {
            if (!(o.rows = number(v, 1, 100000)))
                return bad("a number from 1 to 100000");
        } else if (a == "--out") {
            // --out and --from take any text as given, including an empty string.
            o.out = v;
        } else if (a == "--from") {
            o.from = v;
        } else if (a == "--percentage") {
            if (!(o.percentage = number(v, 0, 65535)))
                return bad("a whole number from 0 to 65535");
        } else if (a == "--offsets") {
            if (!(o.offsets = pair(v, 0, 65535)))
                return bad("LOW,HIGH from 0 to 65535");
        } else {
            why = "unknown option '" + a + "'";
            return false;
        }
    }
    return true;
}

int record(Context& ctx)
{
    Options o;
    std::string why;
    if (!parseOptions(ctx.args, o, why))
        return usage(ctx, why);
    // record needs --cell and --rows and refuses the options that only baseline uses.
    if (!o.cell || !o.rows || o.from || o.percentage || o.offsets)
        return usage(ctx);
    // A failed start or recording returns exit status 1 without a message of its own here.
    CellSession session(ctx);
    std::vector<RawDataRow> rows;
    if (!session.start(static_cast<int>(o.cell->first), static_cast<int>(o.cell->second)) ||
        !session.record(*o.rows, rows))
        return 1;
    // The same raw-data format that baseline --from parses, so the output of record can be fed
    // back as input.
    const std::string bytes = formatRawData(rows);
    // Without --out the bytes go to the tool's output stream and are flushed.
    if (!o.out) {
        ctx.out << bytes << std::flush;
        return 0;
    }
    std::string error;
    if (!saveFile(*o.out, bytes, error))
        return fail(ctx, error);
    return 0;
}

int baseline(Context& ctx)
{
    Options o;
    std::string why;
    if (!parseOptions(ctx.args, o, why))
        return usage(ctx, why);
    // Comparing has_value() of two options rejects both present and both absent. So exactly one of
    // --rows/--from and exactly one of --percentage/--offsets is required, and --out is refused.
    if (!o.cell || o.out || o.rows.has_value() == o.from.has_value() ||
        o.percentage.has_value() == o.offsets.has_value())
        return usage(ctx);

    std::vector<RawDataRow> rows;
    if (o.from) {
        // The file is read whole, in binary mode, before the session starts. A missing or
        // malformed file therefore fails before the tester is opened.
        std::ifstream in(*o.from, std::ios::binary);
        if (!in)
            return fail(ctx, "cannot read " + *o.from);
        std::stringstream text;
        text << in.rdbuf();
        const RawDataLoad load = parseRawData(text.str());
        // A single bad line rejects the whole file, and the line numbers are listed in the
        // message.
        if (!load.badLines.empty())
            return fail(ctx, *o.from + ": not raw-data rows, nothing was written: lines " +
                                 formatLineNumbers(load.badLines));
        if (load.rows.empty())
            return fail(ctx, *o.from + " holds no rows; nothing was written");
        rows = load.rows;
    }

    CellSession session(ctx);
    if (!session.start(static_cast<int>(o.cell->first), static_cast<int>(o.cell->second)))
        return 1;
    // With --from the rows already come from the file and nothing is recorded. With --rows the
    // live values fill `rows`.
    if (o.rows && !session.record(*o.rows, rows))
        return 1;

    std::vector<RecordedRow> recorded;
    // AverageCheckedRows takes rows of text, so each recorded number is turned into its decimal
    // string. The checked flag is copied unchanged.
    for (const RawDataRow& r : rows) {
        RecordedRow row;
        row.checked = r.checked;
        for (std::size_t c = 0; c < r.values.size(); ++c)
            row.values[c] = std::to_string(r.values[c]);
        recorded.push_back(row);
    }
    const AverageResult mean = AverageCheckedRows(recorded);
    // Any mean error is reported as "no row is checked".
    if (mean.meanErrors > 0)
        return fail(ctx, "no row is checked, so no baseline can be formed; nothing was written");

    Engine& engine = session.engine();
    const CellTarget& target = session.target();
    CellSettings stored;
    // The cell's stored settings are loaded first so that editsKeeping carries over every field
    // this command does not set.
    const CellTransfer loaded = loadCellSettings(engine.channel, engine.grid, target, stored);
    if (!loaded.ok)
        return fail(ctx, "the tester did not answer (" + loaded.failed + "); nothing was written");

    CellEdits e = editsKeeping(stored);
    e.base = mean.base;
    // LimitsByOffsets is called with HIGH before LOW, while the option is written LOW,HIGH. For
    // example, --offsets 10,20 passes 20 and then 10.
    const Limits limits = o.percentage ? LimitsByPercentage(e.base, static_cast<int>(*o.percentage))
                                       : LimitsByOffsets(e.base, static_cast<int>(o.offsets->second),
                                                         static_cast<int>(o.offsets->first));
    e.upper = limits.upper;
    e.lower = limits.lower;
    // The fields of the mode not chosen (percentage, or low/high) keep their stored values.
    e.byPercentage = o.percentage.has_value();
    if (o.percentage)
        e.percentage = static_cast<std::uint16_t>(*o.percentage);
    if (o.offsets) {
        e.low = static_cast<std::uint16_t>(o.offsets->first);
        e.high = static_cast<std::uint16_t>(o.offsets->second);
    }
    const CellTransfer result = storeAndRefresh(engine.channel, engine.grid, target, e);
    // The store can fail after some writes were made, which is why this message does not say
    // "nothing was written".
    if (!result.ok)
        return fail(ctx, "the tester did not answer (" + result.failed + "); the cell is not completely stored");
    // A summary line, then the base values on one line separated by commas.
    ctx.out << "cell " << target.row << "," << target.col << ": baseline from " << rows.size() << " rows, limits "
            << (o.percentage ? "by " + std::to_string(*o.percentage) + " %"
                             : "by offsets -" + std::to_string(o.offsets->first) + " / +" +
                                   std::to_string(o.offsets->second))
            << ", stored\n";
    for (std::size_t c = 0; c < e.base.size(); ++c)
        ctx.out << (c ? "," : "") << e.base[c];
    ctx.out << "\n";
    return 0;
}

}  // namespace

void addBaselineCommands(CommandList& commands)
{
    // Each entry holds the command name, usage text, description and handler.
    commands.push_back({"record", "record --cell ROW,COL --rows N [--out FILE]",
                        "records N rows of the cell's live values in the raw-data file format (stdout or FILE)",
                        record});
    commands.push_back({"baseline",
                        "baseline --cell ROW,COL (--rows N | --from FILE) (--percentage P | --offsets LOW,HIGH)",
                        "averages recorded rows into the cell's baseline, derives its limits and stores the cell",
                        baseline});
}

}  // namespace qm::tool
