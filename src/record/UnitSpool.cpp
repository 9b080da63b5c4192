/*
 * Converts unit records to and from one-line compact JSON, and keeps a file-backed queue of them.
 * unitToJson writes every field of a UnitRecord. unitFromJson reads a line back through
 * LineReader, which keeps a single ok flag: any mistyped or out-of-range field rejects the whole
 * line, while absent optional fields keep their defaults. UnitSpool holds the units in a deque,
 * oldest first, plus the raw lines that did not parse. push, popFront and update change memory
 * first and then call save, which rewrites the whole file, or removes it when nothing is left.
 * load should run before the first change, and save re-reads a file whose earlier read failed
 * before writing over it.
 */
#include "record/UnitSpool.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>

#include "files/SaveFile.h"
#include "record/RecordStore.h"

namespace qm::record {

namespace {

QString str(const std::string& s)
{
    return QString::fromStdString(s);
}

// An absent value becomes JSON null, which unitFromJson's optional reader turns back into nullopt.
QJsonValue optionalNumber(const std::optional<double>& v)
{
    return v ? QJsonValue(*v) : QJsonValue();
}

// Each channel value is widened to int so that every element is stored as a JSON number, whatever
// the channel's integer type.
template <typename T>
QJsonArray channelArray(const std::array<T, kChannels>& values)
{
    QJsonArray a;
    for (const auto v : values)
        a.append(static_cast<int>(v));
    return a;
}

// Reading a line: any field of the wrong kind makes the line "not a unit". Fields that
// older versions did not write are optional and keep the values those versions loaded.
class LineReader {
public:
    // Cleared by the first bad field and never set back. The readers still return a value, so
    // parsing continues to the end and unitFromJson checks the flag only once.
    bool ok = true;

    // A missing optional key yields an empty string and leaves ok alone. A missing required key,
    // or any non-string value, clears ok.
    std::string text(const QJsonObject& o, const char* key, bool required)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() && !required)
            return {};
        ok = ok && v.isString();
        return v.toString().toStdString();
    }

    // Accepts only a JSON number with no fraction inside [min, max]. With the range 0..65536, 3.0
    // gives 3, while 3.5, -1, a string or a missing key clear ok and give 0.
    std::int64_t integer(const QJsonValue& v, std::int64_t min, std::int64_t max)
    {
        // Whole numbers up to 2^53 are exact in a JSON number.
        const double d = v.toDouble();
        const bool whole = v.isDouble() && std::trunc(d) == d && d >= static_cast<double>(min) &&
                           d <= static_cast<double>(max);
        ok = ok && whole;
        return whole ? static_cast<std::int64_t>(d) : 0;
    }

    // A missing key and null both give nullopt, matching what optionalNumber writes; any other
    // non-number clears ok.
    std::optional<double> optional(const QJsonValue& v)
    {
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        ok = ok && v.isDouble();
        return v.toDouble();
    }

    // 32 values of the channels; `fallback` when the line has none (an older version).
    template <typename T>
    std::array<T, kChannels> channels(const QJsonValue& v, std::int64_t max, bool required,
                                      std::array<T, kChannels> fallback = {})
    {
        // Only a missing key counts as "none". An explicit null is not undefined, so it fails the
        // array check below and clears ok.
        if (v.isUndefined() && !required)
            return fallback;
        const QJsonArray a = v.toArray();
        if (!v.isArray() || a.size() != kChannels) {
            ok = false;
            return fallback;
        }
        std::array<T, kChannels> values{};
        // Each element is range-checked against max before the cast to T, so nothing is truncated;
        // a 300 in a uint8_t array (max 0xFF) clears ok instead.
        for (int ch = 0; ch < kChannels; ++ch)
            values[static_cast<std::size_t>(ch)] = static_cast<T>(integer(a[ch], 0, max));
        return values;
    }

    // Only the three exact names are accepted. verdictFromName still maps any other text, but the
    // line is then rejected through ok.
    Verdict verdict(const QJsonValue& v)
    {
        const QString name = v.toString();
        ok = ok && (name == QLatin1String("PASS") || name == QLatin1String("FAIL") || name == QLatin1String("LOAD"));
        return verdictFromName(name);
    }
};

}  // namespace

QByteArray unitToJson(const UnitRecord& unit)
{
    QJsonArray cells;
    for (const CellRecord& c : unit.cells) {
        QJsonArray failing;
        for (const FailingChannel& f : c.failing)
            failing.append(QJsonArray{f.channel, f.value, f.lower, f.upper, f.high, f.noise});
        cells.append(QJsonObject{{QStringLiteral("row"), c.row},
                                 {QStringLiteral("col"), c.col},
                                 {QStringLiteral("verdict"), QLatin1String(verdictName(c.verdict))},
                                 {QStringLiteral("correlation"), optionalNumber(c.correlation)},
                                 {QStringLiteral("corrThreshold"), optionalNumber(c.corrThreshold)},
                                 {QStringLiteral("failing"), failing},
                                 {QStringLiteral("values"), channelArray(c.values)},
                                 {QStringLiteral("lower"), channelArray(c.lower)},
                                 {QStringLiteral("upper"), channelArray(c.upper)},
                                 {QStringLiteral("states"), channelArray(c.states)},
                                 {QStringLiteral("noise"), c.noise ? QJsonValue(channelArray(*c.noise)) : QJsonValue()}});
    }
    // The key names here must match those unitFromJson reads. timeMs is written as a qint64
    // number, and is read back only within ±2^53, where doubles are exact.
    QJsonObject o{{QStringLiteral("serial"), str(unit.serial)},
                  {QStringLiteral("timeMs"), static_cast<qint64>(unit.timeMs)},
                  {QStringLiteral("host"), str(unit.host)},
                  {QStringLiteral("station"), str(unit.station)},
                  {QStringLiteral("uid"), str(unit.uid)},
                  {QStringLiteral("model"), str(unit.tester.model)},
                  {QStringLiteral("firmware"), str(unit.tester.firmware)},
                  {QStringLiteral("distributor"), str(unit.tester.distributor)},
                  {QStringLiteral("rows"), unit.rows},
                  {QStringLiteral("cols"), unit.cols},
                  {QStringLiteral("cells"), cells}};
    // The lot key is left out when there is no lot; unitFromJson treats a missing and a null "lot"
    // alike.
    if (unit.lot)
        o.insert(QStringLiteral("lot"), QJsonObject{{QStringLiteral("name"), str(unit.lot->name)},
                                                    {QStringLiteral("startedMs"), static_cast<qint64>(unit.lot->startedMs)}});
    // The compact form contains no newline, which the spool relies on to keep exactly one unit per
    // line.
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<UnitRecord> unitFromJson(const QByteArray& json)
{
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    // Only syntax errors and a non-object top level return early; every other problem is collected
    // in the reader and judged once at the end.
    if (parse.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    LineReader in;
    // 2^53 is 9007199254740992, so both timestamps may be negative or positive up to that many
    // milliseconds.
    constexpr std::int64_t kAnyTime = std::int64_t{1} << 53;  // exact in a JSON number
    UnitRecord u;
    u.serial = in.text(o, "serial", true);
    u.timeMs = in.integer(o.value(QStringLiteral("timeMs")), -kAnyTime, kAnyTime);
    u.host = in.text(o, "host", true);
    // Older lines have no station, uid or lot: the store then fills in its own.
    u.station = in.text(o, "station", false);
    u.uid = in.text(o, "uid", false);
    const QJsonValue lot = o.value(QStringLiteral("lot"));
    if (!lot.isUndefined() && !lot.isNull()) {
        const QJsonObject l = lot.toObject();
        // A lot that is not an object is still read as an empty object, so its fields fail too,
        // and ok is cleared.
        in.ok = in.ok && lot.isObject();
        u.lot = LotRef{in.text(l, "name", true), in.integer(l.value(QStringLiteral("startedMs")), -kAnyTime, kAnyTime)};
    }
    u.tester = {in.text(o, "model", true), in.text(o, "firmware", true), in.text(o, "distributor", true)};
    u.rows = static_cast<int>(in.integer(o.value(QStringLiteral("rows")), 0, 1 << 16));
    u.cols = static_cast<int>(in.integer(o.value(QStringLiteral("cols")), 0, 1 << 16));
    const QJsonValue cells = o.value(QStringLiteral("cells"));
    // A missing or non-array "cells" gives an empty array, so the loop is skipped and the line is
    // already rejected.
    in.ok = in.ok && cells.isArray();
    for (const QJsonValue& cv : cells.toArray()) {
        const QJsonObject c = cv.toObject();
        in.ok = in.ok && cv.isObject();
        CellRecord cell;
        cell.row = static_cast<int>(in.integer(c.value(QStringLiteral("row")), 0, 1 << 16));
        cell.col = static_cast<int>(in.integer(c.value(QStringLiteral("col")), 0, 1 << 16));
        cell.verdict = in.verdict(c.value(QStringLiteral("verdict")));
        cell.correlation = in.optional(c.value(QStringLiteral("correlation")));
        cell.corrThreshold = in.optional(c.value(QStringLiteral("corrThreshold")));
        cell.values = in.channels<std::uint16_t>(c.value(QStringLiteral("values")), 0xFFFF, true);
        // Older lines: limits and states as zeros, no noise (what those versions loaded).
        cell.lower = in.channels<std::uint16_t>(c.value(QStringLiteral("lower")), 0xFFFF, false);
        cell.upper = in.channels<std::uint16_t>(c.value(QStringLiteral("upper")), 0xFFFF, false);
        cell.states = in.channels<std::uint8_t>(c.value(QStringLiteral("states")), 0xFF, false);
        const QJsonValue noise = c.value(QStringLiteral("noise"));
        // When noise is present it must be a full channel array; when it is absent or null,
        // cell.noise stays empty.
        if (!noise.isUndefined() && !noise.isNull())
            cell.noise = in.channels<std::uint16_t>(noise, 0xFFFF, true);
        const QJsonValue failing = c.value(QStringLiteral("failing"));
        in.ok = in.ok && failing.isArray();
        for (const QJsonValue& fv : failing.toArray()) {
            // [channel, value, lower, upper, high, noise]; older lines end before noise.
            const QJsonArray f = fv.toArray();
            // Element 4 must be a bool in either form, and element 5 must be a bool only in the
            // six-element form.
            in.ok = in.ok && fv.isArray() && (f.size() == 5 || f.size() == 6) && f[4].isBool() &&
                    (f.size() == 5 || f[5].isBool());
            // For a five-element array, f[5] is out of bounds, which QJsonArray returns as an
            // undefined value, so noise reads as false.
            cell.failing.push_back({static_cast<int>(in.integer(f[0], 0, kChannels - 1)),
                                    static_cast<std::uint16_t>(in.integer(f[1], 0, 0xFFFF)),
                                    static_cast<std::uint16_t>(in.integer(f[2], 0, 0xFFFF)),
                                    static_cast<std::uint16_t>(in.integer(f[3], 0, 0xFFFF)), f[4].toBool(),
                                    f[5].toBool()});
        }
        u.cells.push_back(std::move(cell));
    }
    // One bad field anywhere drops the whole unit, not just that cell.
    if (!in.ok)
        return std::nullopt;
    return u;
}

// Only remembers the path; nothing is read until load.
UnitSpool::UnitSpool(QString path) : path_(std::move(path)) {}

// For example, "line.rec" gives "line.rec.spool".
QString UnitSpool::besideRecord(const QString& recordPath)
{
    return recordPath + QStringLiteral(".spool");
}

bool UnitSpool::load(QString& error)
{
    QFile file(path_);
    // A missing file is a normal empty spool, and it also clears an earlier read failure.
    if (!file.exists()) {
        readFailed_ = false;
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        // With this flag set, save tries load again before writing, so an unread file is never
        // replaced by the units held in memory.
        readFailed_ = true;
        error = QStringLiteral("spool file %1: %2 (kept as it is)").arg(path_, file.errorString());
        return false;
    }
    std::deque<UnitRecord> loaded;
    QStringList badLines;
    int line = 0;
    for (const QByteArray& text : file.readAll().split('\n')) {
        ++line;
        if (text.trimmed().isEmpty())
            continue;
        if (auto unit = unitFromJson(text)) {
            loaded.push_back(std::move(*unit));
        } else {
            // The raw bytes are kept so that save writes them back unchanged after the units.
            unreadable_.push_back(text);
            badLines << QString::number(line);
        }
    }
    readFailed_ = false;
    // The file's units are older than any kept in memory meanwhile.
    units_.insert(units_.begin(), std::make_move_iterator(loaded.begin()), std::make_move_iterator(loaded.end()));
    if (badLines.isEmpty())
        return true;
    error = (badLines.size() == 1 ? QStringLiteral("spool file %1: line %2 is not a unit; kept in the file, not stored")
                                  : QStringLiteral("spool file %1: lines %2 are not units; kept in the file, not stored"))
                .arg(path_, badLines.join(QStringLiteral(", ")));
    return false;
}

bool UnitSpool::push(const UnitRecord& unit, QString& error)
{
    // Memory is changed before the write, so a failed save still leaves the unit queued, and the
    // next successful save includes it.
    units_.push_back(unit);
    return save(error);
}

bool UnitSpool::popFront(QString& error)
{
    // Popping an empty spool is allowed; it still saves, which removes a leftover file when
    // nothing remains.
    if (!units_.empty())
        units_.pop_front();
    return save(error);
}

bool UnitSpool::update(const std::function<void(UnitRecord&)>& change, QString& error)
{
    bool changed = false;
    for (UnitRecord& unit : units_) {
        // Each unit is copied so it can be compared after the change; the file is written only if
        // at least one unit differs.
        const UnitRecord before = unit;
        change(unit);
        changed = changed || !(unit == before);
    }
    // When nothing changed, save is skipped and the call succeeds.
    return !changed || save(error);
}

bool UnitSpool::save(QString& error)
{
    if (readFailed_) {
        // The file holds units of an earlier run that could not be read: read it again
        // before writing over it, and never write over it unread.
        QString why;
        // The reason is used only if the read fails again. A successful reload puts the file's
        // units ahead of those in memory, so the rewrite below keeps both.
        load(why);
        if (readFailed_) {
            error = QStringLiteral("%1; not written over").arg(why);
            return false;
        }
    }
    // Units and unreadable lines both keep the file alive; only when both are gone is it removed,
    // and an already missing file counts as success.
    if (units_.empty() && unreadable_.empty()) {
        if (QFile::exists(path_) && !QFile::remove(path_)) {
            error = QStringLiteral("spool file %1 cannot be removed").arg(path_);
            return false;
        }
        return true;
    }
    QByteArray bytes;
    // The whole file is rebuilt each time: units oldest first, then the unreadable lines.
    for (const UnitRecord& u : units_)
        bytes += unitToJson(u) + '\n';
    // Lines that are not units stay in the file, for a person to look at.
    for (const QByteArray& line : unreadable_)
        bytes += line + '\n';
    std::string why;
    // saveFile receives the complete contents in one call, and its reason text becomes the error.
    if (!saveFile(path_.toStdString(), std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), why)) {
        error = QString::fromStdString(why);
        return false;
    }
    return true;
}

}  // namespace qm::record
