#include "record/UnitSpool.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "files/SaveFile.h"

namespace qm::record {

namespace {

QString str(const std::string& s)
{
    return QString::fromStdString(s);
}

std::string text(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toString().toStdString();
}

QJsonValue optionalNumber(const std::optional<double>& v)
{
    return v ? QJsonValue(*v) : QJsonValue();
}

std::optional<double> readOptional(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    return v.toDouble();
}

Verdict verdictFrom(const QString& name)
{
    if (name == QLatin1String("PASS"))
        return Verdict::Pass;
    if (name == QLatin1String("FAIL"))
        return Verdict::Fail;
    return Verdict::Load;
}

const char* verdictText(Verdict v)
{
    return v == Verdict::Pass ? "PASS" : v == Verdict::Fail ? "FAIL" : "LOAD";
}

}  // namespace

QByteArray unitToJson(const UnitRecord& unit)
{
    QJsonArray cells;
    for (const CellRecord& c : unit.cells) {
        QJsonArray values, failing;
        for (const auto v : c.values)
            values.append(v);
        for (const FailingChannel& f : c.failing)
            failing.append(QJsonArray{f.channel, f.value, f.lower, f.upper, f.high});
        cells.append(QJsonObject{{QStringLiteral("row"), c.row},
                                 {QStringLiteral("col"), c.col},
                                 {QStringLiteral("verdict"), QLatin1String(verdictText(c.verdict))},
                                 {QStringLiteral("correlation"), optionalNumber(c.correlation)},
                                 {QStringLiteral("corrThreshold"), optionalNumber(c.corrThreshold)},
                                 {QStringLiteral("failing"), failing},
                                 {QStringLiteral("values"), values}});
    }
    const QJsonObject o{{QStringLiteral("serial"), str(unit.serial)},
                        {QStringLiteral("timeMs"), static_cast<qint64>(unit.timeMs)},
                        {QStringLiteral("host"), str(unit.host)},
                        {QStringLiteral("model"), str(unit.tester.model)},
                        {QStringLiteral("firmware"), str(unit.tester.firmware)},
                        {QStringLiteral("distributor"), str(unit.tester.distributor)},
                        {QStringLiteral("rows"), unit.rows},
                        {QStringLiteral("cols"), unit.cols},
                        {QStringLiteral("cells"), cells}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<UnitRecord> unitFromJson(const QByteArray& json)
{
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    UnitRecord u;
    u.serial = text(o, "serial");
    u.timeMs = static_cast<std::int64_t>(o.value(QStringLiteral("timeMs")).toDouble());
    u.host = text(o, "host");
    u.tester = {text(o, "model"), text(o, "firmware"), text(o, "distributor")};
    u.rows = o.value(QStringLiteral("rows")).toInt();
    u.cols = o.value(QStringLiteral("cols")).toInt();
    for (const QJsonValue& cv : o.value(QStringLiteral("cells")).toArray()) {
        const QJsonObject c = cv.toObject();
        const QJsonArray values = c.value(QStringLiteral("values")).toArray();
        if (values.size() != kChannels)
            return std::nullopt;
        CellRecord cell;
        cell.row = c.value(QStringLiteral("row")).toInt();
        cell.col = c.value(QStringLiteral("col")).toInt();
        cell.verdict = verdictFrom(c.value(QStringLiteral("verdict")).toString());
        cell.correlation = readOptional(c.value(QStringLiteral("correlation")));
        cell.corrThreshold = readOptional(c.value(QStringLiteral("corrThreshold")));
        for (int ch = 0; ch < kChannels; ++ch)
            cell.values[static_cast<std::size_t>(ch)] = static_cast<std::uint16_t>(values[ch].toInt());
        for (const QJsonValue& fv : c.value(QStringLiteral("failing")).toArray()) {
            const QJsonArray f = fv.toArray();
            cell.failing.push_back({f[0].toInt(), static_cast<std::uint16_t>(f[1].toInt()),
                                    static_cast<std::uint16_t>(f[2].toInt()), static_cast<std::uint16_t>(f[3].toInt()),
                                    f[4].toBool()});
        }
        u.cells.push_back(std::move(cell));
    }
    return u;
}

UnitSpool::UnitSpool(QString path) : path_(std::move(path)) {}

QString UnitSpool::besideRecord(const QString& recordPath)
{
    return recordPath + QStringLiteral(".spool");
}

bool UnitSpool::load(QString& error)
{
    QFile file(path_);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("spool file %1: %2").arg(path_, file.errorString());
        return false;
    }
    std::deque<UnitRecord> loaded;
    int line = 0;
    for (const QByteArray& text : file.readAll().split('\n')) {
        ++line;
        if (text.trimmed().isEmpty())
            continue;
        auto unit = unitFromJson(text);
        if (!unit) {
            error = QStringLiteral("spool file %1: line %2 is not a unit").arg(path_).arg(line);
            return false;
        }
        loaded.push_back(std::move(*unit));
    }
    for (auto& u : loaded)
        units_.push_back(std::move(u));
    return true;
}

bool UnitSpool::push(const UnitRecord& unit, QString& error)
{
    units_.push_back(unit);
    return save(error);
}

bool UnitSpool::popFront(QString& error)
{
    if (!units_.empty())
        units_.pop_front();
    return save(error);
}

bool UnitSpool::save(QString& error) const
{
    if (units_.empty()) {
        if (QFile::exists(path_) && !QFile::remove(path_)) {
            error = QStringLiteral("spool file %1 cannot be removed").arg(path_);
            return false;
        }
        return true;
    }
    QByteArray bytes;
    for (const UnitRecord& u : units_)
        bytes += unitToJson(u) + '\n';
    std::string why;
    if (!saveFile(path_.toStdString(), std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), why)) {
        error = QString::fromStdString(why);
        return false;
    }
    return true;
}

}  // namespace qm::record
