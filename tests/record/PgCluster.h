#pragma once
// The throwaway PostgreSQL cluster scripts/with-postgres.sh starts for the record
// tests: connection strings to fresh databases, and stopping and starting the server.
// Without that script's environment the tests that need it skip.
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <atomic>

namespace qm::record::test {

class PgCluster {
public:
    static bool available() { return !qEnvironmentVariableIsEmpty("QM_TEST_PG_SOCKET"); }
    static QString socket() { return qEnvironmentVariable("QM_TEST_PG_SOCKET"); }
    static QString user() { return qEnvironmentVariable("QM_TEST_PG_USER"); }

    // postgresql://USER@/DB?host=SOCKET
    static QString url(const QString& database, const QString& who = user())
    {
        return QStringLiteral("postgresql://%1@/%2?host=%3").arg(who, database, socket());
    }

    // A new empty database; its connection string.
    static QString freshDatabase(const QString& prefix)
    {
        static std::atomic<int> counter{0};
        const QString name = QStringLiteral("%1_%2_%3").arg(prefix).arg(QCoreApplication::applicationPid()).arg(++counter);
        adminExec(QStringLiteral("CREATE DATABASE %1").arg(name));
        return url(name);
    }

    // Runs `sql` on the `postgres` database as the superuser; false with the reason.
    static bool adminExec(const QString& sql, QString* why = nullptr)
    {
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("pg_admin"));
            db.setHostName(socket());
            db.setUserName(user());
            db.setDatabaseName(QStringLiteral("postgres"));
            if (db.open()) {
                QSqlQuery q(db);
                ok = q.exec(sql);
                if (!ok && why)
                    *why = q.lastError().text();
            } else if (why) {
                *why = db.lastError().text();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("pg_admin"));
        return ok;
    }

    // pg_ctl as the cluster's owner: "stop -m immediate", "start".
    static bool control(const QStringList& args)
    {
        QStringList command = qEnvironmentVariable("QM_TEST_PG_AS").split(QLatin1Char(' '), Qt::SkipEmptyParts);
        command << qEnvironmentVariable("QM_TEST_PG_BIN") + QStringLiteral("/pg_ctl") << QStringLiteral("-D")
                << qEnvironmentVariable("QM_TEST_PG_DATA") << QStringLiteral("-w");
        if (args.value(0) == QLatin1String("start"))
            command << QStringLiteral("-l") << socket() + QStringLiteral("/server.log") << QStringLiteral("-o")
                    << QStringLiteral("-k %1 -c listen_addresses='' -c fsync=off -c max_connections=60").arg(socket());
        command << args;
        QProcess p;
        p.start(command.takeFirst(), command);
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
};

}  // namespace qm::record::test
