#include "record/RecordTarget.h"

#include <QUrl>
#include <QUrlQuery>

namespace qm::record {

QString RecordTarget::display() const
{
    if (kind == Kind::File)
        return file;
    QString s = QStringLiteral("postgresql://");
    if (!user.isEmpty())
        s += user + QLatin1Char('@');
    // A socket-folder host is percent-encoded so its slashes do not read as the path: "/tmp/pg" is
    // written "%2Ftmp%2Fpg".
    s += host.startsWith(QLatin1Char('/')) ? QString::fromUtf8(QUrl::toPercentEncoding(host)) : host;
    if (port >= 0)
        s += QLatin1Char(':') + QString::number(port);
    return s + QLatin1Char('/') + database;
}

bool looksLikeConnectionString(const QString& text)
{
    return text.startsWith(QLatin1String("postgresql://")) || text.startsWith(QLatin1String("postgres://"));
}

bool parseRecordTarget(const QString& text, RecordTarget& target, QString& error)
{
    // The reset leaves Kind::File and port -1, so nothing from an earlier parse survives.
    target = {};
    if (!looksLikeConnectionString(text)) {
        target.file = text;
        return true;
    }
    target.kind = RecordTarget::Kind::Postgres;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        error = QStringLiteral("'%1' is not a connection string (postgresql://USER@HOST[:PORT]/DB)").arg(text);
        return false;
    }
    if (!url.password().isEmpty()) {
        error = QStringLiteral("the connection string holds a password; give it in PGPASSWORD or ~/.pgpass instead");
        return false;
    }
    target.user = url.userName(QUrl::FullyDecoded);
    target.host = url.host(QUrl::FullyDecoded);
    if (target.host.isEmpty()) {
        // QUrl keeps a percent-encoded socket folder ("%2Ftmp%2Fpg") out of host().
        const QString authority = url.authority(QUrl::FullyEncoded);
        // Without a user, `at` is -1 and mid(0) keeps the whole authority; for
        // "u@%2Ftmp%2Fpg:5433" the host text becomes "%2Ftmp%2Fpg" once the port is cut.
        const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
        QString hostPort = authority.mid(at + 1);
        const qsizetype colon = hostPort.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0)
            hostPort.truncate(colon);
        target.host = QUrl::fromPercentEncoding(hostPort.toUtf8());
    }
    target.port = url.port(-1);
    target.database = url.path(QUrl::FullyDecoded).mid(1);
    const QUrlQuery query(url);
    // Options come after the authority, so ?host= and ?port= win over it; any other key fails the
    // whole parse.
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("host")) {
            target.host = value;
        } else if (key == QLatin1String("port")) {
            bool ok = false;
            target.port = value.toInt(&ok);
            if (!ok) {
                error = QStringLiteral("'%1' is not a port").arg(value);
                return false;
            }
        } else if (key == QLatin1String("password")) {
            error = QStringLiteral("the connection string holds a password; give it in PGPASSWORD or ~/.pgpass instead");
            return false;
        } else {
            error = QStringLiteral("unknown connection option '%1' (host and port are known)").arg(key);
            return false;
        }
    }
    // A path of "/a/b" leaves "a/b", which is refused here as naming no single database.
    if (target.database.isEmpty() || target.database.contains(QLatin1Char('/'))) {
        error = QStringLiteral("'%1' names no database (postgresql://USER@HOST[:PORT]/DB)").arg(text);
        return false;
    }
    return true;
}

}  // namespace qm::record
