#pragma once
// Where the production record lives: an SQLite file (a path) or a PostgreSQL database
// shared by a line of stations (postgresql://USER@HOST[:PORT]/DB).
//
// The connection string carries no password: libpq finds it the usual way (PGPASSWORD,
// ~/.pgpass, or peer/trust on a local socket). A host that starts with '/' (written
// %2F in the string, or given as ?host=/path) is the folder of a Unix socket.
#include <QString>

namespace qm::record {

struct RecordTarget {
    enum class Kind { File, Postgres };
    Kind kind = Kind::File;
    QString file;  // Kind::File
    // Kind::Postgres; empty fields and port -1 leave the choice to libpq's defaults.
    QString user;
    QString host;
    int port = -1;
    QString database;

    bool isPostgres() const { return kind == Kind::Postgres; }
    // How messages name it: the file, or the connection string without secrets.
    QString display() const;
};

// True when `text` names a PostgreSQL database (starts with postgresql:// or postgres://).
bool looksLikeConnectionString(const QString& text);

// A file path or a connection string. False with a one-line reason for a malformed
// string, or one that holds a password.
bool parseRecordTarget(const QString& text, RecordTarget& target, QString& error);

}  // namespace qm::record
