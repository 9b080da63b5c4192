// qmtool record-log: the station's production record from a shell (yield, exports, a
// map of failing channels). Reads the record file only; never changes it.
#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "record/RecordSettings.h"
#include "files/SaveFile.h"
#include "record/LineStore.h"
#include "record/RecordStore.h"
#include "record/RecordTarget.h"
#include "report/ReportHtml.h"
#include "report/ReportQueries.h"
#include "tool/ToolCommand.h"

namespace qm::tool {

namespace {

using record::ExportRow;
using record::RecordStore;
using record::Selection;

// TIME: "2026-12-01", "2026-12-01T08:00", "2026-12-01 08:00:30" (local time) or with a
// zone ("...Z", "...+08:00").
std::optional<std::int64_t> parseTime(const std::string& text)
{
    // Trimming first lets a padded word still count as a bare day. Exactly ten characters is read
    // as a day alone; anything longer is read as a day with a time.
    QString s = QString::fromStdString(text).trimmed();
    if (s.size() == 10) {
        const QDate day = QDate::fromString(s, Qt::ISODate);
        if (!day.isValid())
            return std::nullopt;
        // A bare day means its local midnight, so a --since of one day selects everything from the
        // start of that day.
        return day.startOfDay().toMSecsSinceEpoch();
    }
    // Turning the blank into 'T' sends the space-separated form through the same ISO parser. For
    // example "YYYY-MM-DD 08:00:30" becomes "YYYY-MM-DDT08:00:30".
    if (s.size() > 10 && s[10] == QLatin1Char(' '))
        s[10] = QLatin1Char('T');
    // A time without a zone is read as local time, and one ending in Z or an offset is read in
    // that zone. Either way the result is milliseconds since the epoch, so the selection compares
    // instants.
    const QDateTime t = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    return t.toMSecsSinceEpoch();
}

// The parsed command line. Each action reads only its own fields, and parseRequest keeps this by
// refusing any option that belongs to another action.
struct Request {
    // Set by --file or --db. When empty, the record actions open the default record file and an
    // outbox flush uses the remembered record.
    QString file;
    std::string action;  // stats, export, fail-map, report
    Selection selection;
    std::string format;  // export: csv or json
    QString html;        // report: the page to write
    std::optional<Language> language;  // report: --lang, else the system's
    QString outbox;      // outbox: the outbox file (default defaultOutboxFile())
    bool flush = false;  // outbox: forward what waits
};

// Parses the words after "record-log"; an empty string on success, else the usage error.
std::string parseRequest(const std::vector<std::string>& args, Request& request)
{
    // An option takes its value through the value lambda, which moves i past it, so a value is
    // never seen as a word of its own.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Gives nothing when the option is the last word; each caller turns that into its own
        // usage message.
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        if (a == "--file" || a == "--db") {
            const auto v = value();
            if (!v || v->empty())
                return a == "--db" ? "--db needs a connection string or a FILE" : "--file needs a FILE";
            // --file and --db fill the same slot, so giving either one twice, or both, is refused.
            if (!request.file.isEmpty())
                return "give --db or --file once";
            request.file = QString::fromStdString(*v);
            // The target is parsed here only so a malformed one is refused before any store is
            // opened; the parsed target is then dropped.
            record::RecordTarget target;
            QString why;
            if (!record::parseRecordTarget(request.file, target, why))
                return why.toStdString();
        } else if (a == "--station") {
            const auto v = value();
            if (!v || v->empty())
                return "--station needs a NAME";
            request.selection.station = QString::fromStdString(*v);
        } else if (a == "--outbox") {
            const auto v = value();
            if (!v || v->empty())
                return "--outbox needs a FILE";
            request.outbox = QString::fromStdString(*v);
        } else if (a == "--flush") {
            request.flush = true;
        } else if (a == "--since") {
            // An empty TIME passes this check and then fails parseTime, so it gets the format hint
            // rather than "needs a TIME".
            const auto v = value();
            if (!v)
                return "--since needs a TIME";
            const auto ms = parseTime(*v);
            if (!ms)
                return "'" + *v + "' is not a time (use 2026-12-01, 2026-12-01T08:00 or 2026-12-01T08:00Z)";
            request.selection.sinceMs = *ms;
        } else if (a == "--lot") {
            const auto v = value();
            // Unlike --station, an empty lot name is accepted as given.
            if (!v)
                return "--lot needs a NAME";
            request.selection.lotName = QString::fromStdString(*v);
        } else if (a == "--html") {
            const auto v = value();
            if (!v || v->empty())
                return "--html needs a FILE";
            request.html = QString::fromStdString(*v);
        } else if (a == "--lang") {
            const auto v = value();
            if (v && *v == "en")
                request.language = Language::English;
            else if (v && *v == "zh")
                request.language = Language::Chinese;
            else
                return "--lang takes en or zh";
        } else if (a == "--csv" || a == "--json") {
            // Giving the same format twice is refused as well as giving both.
            if (!request.format.empty())
                return "give either --csv or --json";
            // Removing the two dashes leaves "csv" or "json", the values runExport compares
            // against.
            request.format = a.substr(2);
        } else if (request.action.empty() &&
                   (a == "stats" || a == "export" || a == "fail-map" || a == "outbox" || a == "report")) {
            request.action = a;
        } else {
            return "unexpected '" + a + "'";
        }
    }
    // These cross-checks run only after every word is read, so options may come before or after
    // the action word; "--csv export" passes just as "export --csv" does.
    if (request.action.empty())
        return "say stats, export, fail-map, outbox or report";
    if (request.action == "export" && request.format.empty())
        return "export needs --csv or --json";
    if (request.action != "export" && !request.format.empty())
        return "--csv and --json belong to export";
    if (request.action == "report" && request.html.isEmpty())
        return "report needs --html FILE";
    if (request.action != "report" && (!request.html.isEmpty() || request.language))
        return "--html and --lang belong to report";
    if (request.action != "outbox" && (request.flush || !request.outbox.isEmpty()))
        return "--flush and --outbox belong to outbox";
    return {};
}

// A field is quoted only when it holds a comma, a quote or a newline, and any quote inside is
// doubled. For example a"b,c becomes "a""b,c", while plain text stays as it is.
QString csvField(const QString& s)
{
    if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"')) && !s.contains(QLatin1Char('\n')))
        return s;
    QString q = s;
    q.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString optionalNumber(const std::optional<double>& v)
{
    // Up to six significant digits. An absent value gives an empty field, so the row keeps its
    // column count.
    return v ? QString::number(*v, 'g', 6) : QString();
}

// "7:low:812:900:1200 9:high:1500:900:1200" (channel, side, value, lower, upper).
QString failingText(const ExportRow& r)
{
    QStringList parts;
    for (const auto& f : r.failing)
        parts << QStringLiteral("%1:%2:%3:%4:%5")
                     .arg(f.channel)
                     .arg(f.high ? QStringLiteral("high") : QStringLiteral("low"))
                     .arg(f.value)
                     .arg(f.lower)
                     .arg(f.upper);
    // The entries are joined with spaces, so the whole list stays one CSV field with no comma in
    // it to quote.
    return parts.join(QLatin1Char(' '));
}

// "station NAME: units N, passed N, failed N, load N, retests N, first-pass yield Y"
// per station, when the selection holds more than one.
void printStations(Context& ctx, const std::map<QString, record::YieldStats>& stations)
{
    // With a single station its figures equal the totals runStats already printed, so the
    // per-station lines appear only for two or more.
    if (stations.size() < 2)
        return;
    for (const auto& [name, s] : stations) {
        // The dash stays when firstPassYield has no value.
        char fpy[32] = "-";
        if (const auto y = s.firstPassYield())
            std::snprintf(fpy, sizeof fpy, "%.1f %%", *y);
        ctx.out << "station " << name.toStdString() << ": units " << s.units << ", passed " << s.passed << ", failed "
                << s.failed << ", load " << s.load << ", retests " << s.retests << ", first-pass yield " << fpy << "\n";
    }
}

int runStats(Context& ctx, const RecordStore& store, const Request& request)
{
    QString error;
    // Both queries use the same selection and run before anything is printed. If either fails, the
    // command ends with the store's error and no partial output.
    const auto stats = store.stats(request.selection, error);
    if (!stats)
        return fail(ctx, error.toStdString());
    const auto stations = store.statsByStation(request.selection, error);
    if (!stations)
        return fail(ctx, error.toStdString());
    const record::YieldStats& s = *stats;
    ctx.out << "units: " << s.units << "\n"
            << "passed: " << s.passed << "\n"
            << "failed: " << s.failed << "\n"
            << "load: " << s.load << "\n"
            << "retests: " << s.retests << "\n";
    // LOAD units measured nothing: beside the yield, not in it.
    if (const auto fpy = s.firstPassYield()) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.1f %%", *fpy);
        // The yield is printed beside the counts it comes from. For example 45 of 50 first tests
        // passing prints "90.0 %".
        ctx.out << "first-pass yield: " << buffer << " (" << s.firstPassed << " of " << s.firstTests << "; load "
                << s.load << ")\n";
    } else {
        ctx.out << "first-pass yield: - (load " << s.load << ")\n";
    }
    printStations(ctx, *stations);
    return 0;
}

int runExport(Context& ctx, const RecordStore& store, const Request& request)
{
    QString error;
    bool ok = false;
    if (request.format == "csv") {
        // The header must list the same columns, in the same order, as the fields written below:
        // eighteen fixed columns, one per channel, then station and measured.
        QStringList header{QStringLiteral("unit"), QStringLiteral("serial"), QStringLiteral("time"),
                           QStringLiteral("lot"), QStringLiteral("retest"), QStringLiteral("host"),
                           QStringLiteral("model"), QStringLiteral("firmware"), QStringLiteral("distributor"),
                           QStringLiteral("rows"), QStringLiteral("cols"), QStringLiteral("unit_verdict"),
                           QStringLiteral("row"), QStringLiteral("col"), QStringLiteral("verdict"),
                           QStringLiteral("correlation"), QStringLiteral("corr_threshold"), QStringLiteral("failing")};
        for (int ch = 0; ch < kChannels; ++ch)
            header << QStringLiteral("ch%1").arg(ch);
        header << QStringLiteral("station") << QStringLiteral("measured");
        ctx.out << header.join(QLatin1Char(',')).toStdString() << "\n";
        // Each row is written as it arrives rather than collected. The lambda returns the stream's
        // state after the write.
        ok = store.exportRows(request.selection, [&ctx](const ExportRow& r) {
            // r.raw is put in unquoted where the header has the channel columns, so its
            // comma-separated values must number kChannels for the station and measured columns to
            // line up.
            const QStringList fields{QString::number(r.unit), csvField(r.serial), r.time, csvField(r.lot),
                                     r.retest ? QStringLiteral("1") : QStringLiteral("0"), csvField(r.host),
                                     csvField(r.model), csvField(r.firmware), csvField(r.distributor),
                                     QString::number(r.rows), QString::number(r.cols), r.unitVerdict,
                                     QString::number(r.row), QString::number(r.col), r.verdict,
                                     optionalNumber(r.correlation), optionalNumber(r.corrThreshold), failingText(r), r.raw,
                                     csvField(r.station), r.measured};
            ctx.out << fields.join(QLatin1Char(',')).toStdString() << "\n";
            return static_cast<bool>(ctx.out);
        }, error);
    } else {
        // The JSON output, unlike CSV, is built whole in memory and printed only after every row
        // has been read, so a failed query prints none of it.
        QJsonArray rows;
        ok = store.exportRows(request.selection, [&rows](const ExportRow& r) {
            QJsonArray failing;
            for (const auto& f : r.failing)
                failing.append(QJsonObject{{QStringLiteral("channel"), f.channel},
                                           {QStringLiteral("side"), f.high ? QStringLiteral("high") : QStringLiteral("low")},
                                           {QStringLiteral("value"), f.value},
                                           {QStringLiteral("lower"), f.lower},
                                           {QStringLiteral("upper"), f.upper}});
            QJsonArray raw;
            // raw is split on commas and each piece becomes an integer. A piece that is not a
            // number becomes 0, as QString::toInt gives on failure, and an empty raw gives a
            // single 0.
            for (const QString& v : r.raw.split(QLatin1Char(',')))
                raw.append(v.toInt());
            // The unit id is widened to qint64 so that QJsonValue stores it as a number.
            QJsonObject o{{QStringLiteral("unit"), static_cast<qint64>(r.unit)},
                          {QStringLiteral("serial"), r.serial},
                          {QStringLiteral("time"), r.time},
                          {QStringLiteral("lot"), r.lot},
                          {QStringLiteral("station"), r.station},
                          {QStringLiteral("measured"), r.measured},
                          {QStringLiteral("retest"), r.retest},
                          {QStringLiteral("host"), r.host},
                          {QStringLiteral("model"), r.model},
                          {QStringLiteral("firmware"), r.firmware},
                          {QStringLiteral("distributor"), r.distributor},
                          {QStringLiteral("rows"), r.rows},
                          {QStringLiteral("cols"), r.cols},
                          {QStringLiteral("unit_verdict"), r.unitVerdict},
                          {QStringLiteral("row"), r.row},
                          {QStringLiteral("col"), r.col},
                          {QStringLiteral("verdict"), r.verdict},
                          {QStringLiteral("failing"), failing},
                          {QStringLiteral("raw"), raw}};
            // A missing correlation or threshold leaves the key out of the object, where the CSV
            // leaves the field empty.
            if (r.correlation)
                o.insert(QStringLiteral("correlation"), *r.correlation);
            if (r.corrThreshold)
                o.insert(QStringLiteral("corr_threshold"), *r.corrThreshold);
            rows.append(o);
            return true;
        }, error);
        if (ok)
            ctx.out << QJsonDocument(rows).toJson(QJsonDocument::Indented).toStdString();
    }
    if (!ok)
        return fail(ctx, error.toStdString());
    // A write that failed after the rows were sent is caught here from the stream's state.
    return ctx.out ? 0 : fail(ctx, "the export could not be written");
}

// One table of counts per cell and channel; with `lastColumn` (e.g. "corr") the count
// array holds one more column at index kChannels.
template <std::size_t N>
void printCountTable(std::ostream& out, const std::map<std::pair<int, int>, std::array<int, N>>& cells,
                     const char* lastColumn)
{
    char buffer[16];
    out << "cell ";
    for (int ch = 0; ch < kChannels; ++ch) {
        std::snprintf(buffer, sizeof buffer, " %3d", ch);
        out << buffer;
    }
    // A null lastColumn prints no extra heading, and its count arrays then hold only kChannels
    // entries.
    out << (lastColumn ? std::string("  ") + lastColumn : std::string()) << "\n";
    for (const auto& [cell, counts] : cells) {
        // The label is padded or cut to five characters, so the counts line up under the heading
        // "cell ".
        std::snprintf(buffer, sizeof buffer, "%d,%d", cell.first, cell.second);
        std::string label = buffer;
        label.resize(5, ' ');
        out << label;
        // The loop runs over N, not kChannels, so the extra column at index kChannels is printed
        // only when the array holds it. It is wider and set apart by two spaces.
        for (std::size_t ch = 0; ch < N; ++ch) {
            const int n = counts[ch];
            const bool last = ch == kChannels;
            // A zero prints as '.', so the failing channels stand out in the table.
            if (n == 0)
                std::snprintf(buffer, sizeof buffer, last ? "  %4s" : " %3s", ".");
            else
                std::snprintf(buffer, sizeof buffer, last ? "  %4d" : " %3d", n);
            out << buffer;
        }
        out << "\n";
    }
}

int runFailMap(Context& ctx, const RecordStore& store, const Request& request)
{
    QString error;
    const auto counted = store.failMap(request.selection, error);
    if (!counted)
        return fail(ctx, error.toStdString());
    const record::FailMap& map = *counted;
    ctx.out << "fail counts per cell (row,col) and channel over " << map.units << " units ('.' = none)\n";
    // The unit and failed counts per station appear only when the selection spans more than one
    // station.
    if (map.stations.size() > 1) {
        for (const auto& [name, counts] : map.stations)
            ctx.out << "station " << name.toStdString() << ": " << counts.first << " units, " << counts.second
                    << " failed\n";
    }
    // When neither map has a cell, the command still succeeds and prints a single line instead of
    // empty tables.
    if (map.cells.empty() && map.noise.empty()) {
        ctx.out << "no failures\n";
        return 0;
    }
    // The main table has an extra corr column; the noise table has none.
    if (!map.cells.empty())
        printCountTable(ctx.out, map.cells, "corr");
    if (!map.noise.empty()) {
        ctx.out << "noise failures per cell (row,col) and channel (the station's noise limit)\n";
        printCountTable(ctx.out, map.noise, nullptr);
    }
    return 0;
}

// The line report as one HTML page, saved whole or not at all.
int runReport(Context& ctx, const RecordStore& store, const Request& request)
{
    QString error;
    const auto data = report::collectReport(store, request.selection, request.file, error);
    if (!data)
        return fail(ctx, "record " + request.file.toStdString() + ": " + error.toStdString());
    // Without --lang the page follows the system locale: Chinese only when the system language is
    // Chinese, English otherwise.
    const Language language = request.language.value_or(
        QLocale::system().language() == QLocale::Chinese ? Language::Chinese : Language::English);
    const QByteArray page = report::reportHtml(*data, language);
    std::string saveError;
    if (!saveFile(request.html.toStdString(), std::string_view(page.constData(), static_cast<std::size_t>(page.size())),
                  saveError))
        return fail(ctx, saveError);
    return 0;
}

// What waits in the outbox; with --flush, forwards it to the record server first.
int runOutbox(Context& ctx, const Request& request)
{
    // The outbox defaults to the standard file both for flushing and for listing, so both parts
    // below look at the same file.
    const QString outbox = request.outbox.isEmpty() ? record::defaultOutboxFile() : request.outbox;
    QString error;
    if (request.flush) {
        // --db or --file names the server. Without either, the remembered record is used. A file
        // record is refused, because only a server can take what waits.
        QString target = request.file;
        if (target.isEmpty())
            target = record::rememberedRecord();
        record::LineStoreOptions options;
        if (!record::parseRecordTarget(target, options.target, error))
            return fail(ctx, error.toStdString());
        if (!options.target.isPostgres())
            return fail(ctx, "record-log outbox --flush: the record " + target.toStdString() +
                                 " is a file; give the server with --db postgresql://USER@HOST[:PORT]/DB");
        options.outbox = outbox;
        record::LineStore line;
        QString warning;
        if (!line.open(options, warning, error))
            return fail(ctx, error.toStdString());
        const int forwarded = line.forward(error, true);
        ctx.out << "forwarded: " << forwarded << "\n";
        // Units still waiting after the flush make the command fail. The message is the warning
        // from opening if there was one, else the forward's error; the forwarded and waiting
        // counts are printed first.
        if (line.waiting() > 0) {
            ctx.out << "waiting: " << line.waiting() << "\n";
            return fail(ctx, (warning.isEmpty() ? error : warning).toStdString());
        }
    }
    // A missing outbox file means nothing waits. It is reported as zero without opening a store.
    if (!QFileInfo::exists(outbox)) {
        ctx.out << "waiting: 0\n";
        return 0;
    }
    RecordStore store;
    if (!store.open(outbox, true, error))
        return fail(ctx, error.toStdString());
    // Asking for int's maximum lists every waiting unit. A failure shows only in the error text,
    // because an empty list alone is not an error.
    const auto units = store.oldestUnits(std::numeric_limits<int>::max(), error);
    if (!error.isEmpty())
        return fail(ctx, error.toStdString());
    ctx.out << "waiting: " << units.size() << "\n";
    for (const auto& [id, unit] : units)
        ctx.out << "#" << id << " " << (unit.serial.empty() ? std::string("-") : record::escapedSerial(unit.serial))
                << " station " << unit.station << " measured "
                << RecordStore::formatTime(unit.timeMs).toStdString() << " " << record::verdictName(unit.verdict())
                << "\n";
    return 0;
}

int runRecordLog(Context& ctx)
{
    Request request;
    // Usage errors are reported before the application object is made, so a bad command line costs
    // no Qt set-up.
    if (const std::string why = parseRequest(ctx.args, request); !why.empty())
        return usageError(ctx, "record-log: " + why);
    const std::unique_ptr<QCoreApplication> app = coreApplicationForSql();
    // outbox is handled before the record file is defaulted and opened, because it works on the
    // outbox and, when flushing, on a server.
    if (request.action == "outbox")
        return runOutbox(ctx, request);
    if (request.file.isEmpty())
        request.file = record::defaultRecordFile();
    RecordStore store;
    QString error;
    if (!store.open(request.file, true, error))
        return fail(ctx, error.toStdString());
    if (request.action == "stats")
        return runStats(ctx, store, request);
    if (request.action == "export")
        return runExport(ctx, store, request);
    if (request.action == "report")
        return runReport(ctx, store, request);
    // fail-map is the only action left, because parseRequest refuses every other action word.
    return runFailMap(ctx, store, request);
}

}  // namespace

// Gives other commands the same TIME forms that --since accepts.
std::optional<std::int64_t> parseRecordTime(const std::string& text)
{
    return parseTime(text);
}

// Returns the new application object for the caller to hold for as long as SQL is used. If an
// application already exists it returns null and the existing one serves. argc and argv are static
// because QCoreApplication keeps references to them for its whole life.
std::unique_ptr<QCoreApplication> coreApplicationForSql()
{
    // Qt SQL loads its driver through the application object.
    static int argc = 1;
    static char name[] = "qmtool";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() != nullptr)
        return nullptr;
    return std::make_unique<QCoreApplication>(argc, argv);
}

void addRecordCommands(CommandList& commands)
{
    commands.push_back({"record-log",
                        "record-log [--db URL|FILE | --file FILE] stats [--since TIME] [--lot NAME] [--station NAME]"
                        " | export --csv|--json [--since TIME] [--lot NAME] [--station NAME]"
                        " | fail-map [--since TIME] [--lot NAME] [--station NAME] | outbox [--outbox FILE] [--flush]"
                        " | report --html FILE [--lang en|zh] [--since TIME] [--lot NAME] [--station NAME]",
                        "the production record (a file or postgresql://USER@HOST[:PORT]/DB): yield, one row per "
                        "unit and cell, fail counts per channel, per station when there are several; the units "
                        "waiting for the server; a line report page (TIME: 2026-12-01[T08:00][Z])",
                        runRecordLog});
    // produce is registered with the record commands, so it follows record-log in the command
    // list.
    addProduceCommand(commands);
}

}  // namespace qm::tool
