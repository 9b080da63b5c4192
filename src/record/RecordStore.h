#pragma once
// The production record: an SQLite file, or a PostgreSQL database shared by a line of
// stations, both through Qt SQL and with one schema. Every unit is written in one
// transaction, so an interrupted write (a crash, a pulled plug, a dropped connection)
// leaves the units before it whole and nothing of the interrupted one.
//
// Threads. A RecordStore owns one database connection and must be used only on the
// thread that opened it (Qt SQL's rule); the station's Recorder keeps it on its writer
// thread. Any number of stores (processes, threads, stations) may open the same record.
//
// Writing. Every write is an immediate transaction (SQLite: the write lock is taken at
// BEGIN, so two writers queue instead of one failing when it upgrades a read), retried
// a few times within a bound when another writer holds the file longer than the busy
// timeout. A file runs in write-ahead-log mode with synchronous=FULL: a committed unit
// survives a power cut.
//
// Schema version 2 (`schema_version` holds the version; migrate() brings an older
// record up to date in steps, under a lock, and refuses a newer one, and a record that
// claims a version but lacks its tables is refused before anything is written to it):
//   lots(id, name, started, station)                 a lot or shift of one station
//   units(id, serial, retest, time, host, model, firmware, distributor, rows, cols,
//         verdict, lot_id, station, measured, uid)
//   cells(unit_id, row, col, verdict, correlation, corr_threshold, raw, noise, lower, upper,
//         state)
//   failures(unit_id, row, col, channel, side, value, lower, upper)
// units.id is the unit number, unique across the line (SQLite's rowid in a file, an
// identity column on PostgreSQL); uid is unique too and makes a second store of the
// same unit (a forward repeated after a crash) find the first one.
// Times: `time` is the record's clock when the unit was stored (PostgreSQL: the
// server's clock, one clock for the whole line, timestamptz; SQLite: the station's
// clock, UTC text "YYYY-MM-DDTHH:MM:SS.mmmZ"); `measured` is the station's clock
// when the unit settled (earlier than `time` for units that waited in an outbox).
// lots.started is the station's clock. Verdicts "PASS" / "FAIL" / "LOAD"; raw, noise,
// lower, upper and state (0 active, 1 masked, 2 shaded) are 32 values separated by
// commas (noise empty when unknown); side is "low" or "high".
#include <QString>
#include <QStringView>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "record/RecordTarget.h"
#include "record/UnitRecord.h"

class QSqlDatabase;
class QSqlQuery;

namespace qm::record {

inline constexpr int kSchemaVersion = 2;

// What the store answers for one stored unit.
struct StoredUnit {
    std::int64_t id = 0;  // the running unit number
    bool retest = false;  // the same serial was recorded before
    bool waiting = false;  // in the outbox: id is the outbox's number, not the line's
};

struct Lot {
    std::int64_t id = 0;
    QString name;
    std::int64_t startedMs = 0;
    QString station;
};

// Which units a question is about; empty fields select everything.
struct Selection {
    std::optional<std::int64_t> sinceMs;
    std::optional<QString> lotName;
    std::optional<std::int64_t> lotId;
    std::optional<QString> station;
};

// LOAD units (nothing was tested: an empty or unconnected fixture) are counted apart:
// they are neither passed nor failed, and they do not make the serial's next test a
// retest.
struct YieldStats {
    int units = 0;
    int passed = 0;
    int failed = 0;
    int load = 0;
    int retests = 0;
    int firstTests = 0;   // PASS or FAIL units that were not retests
    int firstPassed = 0;  // of those, the ones that passed
    // First-pass yield in percent (first passes over first PASS/FAIL tests), or
    // nothing without such tests.
    std::optional<double> firstPassYield() const;
};

// One row of an export: one cell of one unit.
struct ExportRow {
    std::int64_t unit = 0;
    QString serial;
    QString time;
    QString lot;
    QString station;
    QString measured;
    bool retest = false;
    QString host, model, firmware, distributor;
    int rows = 0, cols = 0;
    QString unitVerdict;
    int row = 0, col = 0;
    QString verdict;
    std::optional<double> correlation;
    std::optional<double> corrThreshold;
    std::vector<FailingChannel> failing;
    QString raw;  // "v0,v1,...,v31"
    QString noise;  // the same, or empty when unknown
    QString lower, upper, state;
};

// Fail counts per cell (row, col) and channel; index kChannels counts correlation fails.
struct FailMap {
    int units = 0;
    // Per station: units and failed units.
    std::map<QString, std::pair<int, int>> stations;
    std::map<std::pair<int, int>, std::array<int, kChannels + 1>> cells;
    // Channels failed by noise (the station's noise judgement), counted apart from `cells`.
    std::map<std::pair<int, int>, std::array<int, kChannels>> noise;
};

class RecordStore {
public:
    RecordStore();
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // The station this store writes for (lots, units without a station of their own);
    // the host name unless set before open().
    void setStation(const QString& station) { station_ = station; }
    const QString& station() const { return station_; }

    // Opens (and for writing creates, with its folder) the record file or connects to
    // the database, and brings its schema up to date. readOnly: the record must exist
    // and is never changed. On failure returns false with a one-line message naming
    // the record.
    bool open(const QString& target, bool readOnly, QString& error);
    bool open(const RecordTarget& target, bool readOnly, QString& error);
    bool isOpen() const;
    bool isPostgres() const { return target_.isPostgres(); }
    void close();
    // The version the file holds (0 without a schema_version table).
    int schemaVersion() const;

    // Stores one unit in one transaction. Nothing on failure, and nothing for a serial
    // longer than kMaxSerialLength characters (refused, never cut). A unit whose uid is
    // already stored is not stored again: the answer is the stored one.
    std::optional<StoredUnit> store(const UnitRecord& unit, QString& error);

    // The station's newest lot; a store opened for writing always has one (the first
    // one is created with the record and named by its start time).
    std::optional<Lot> currentLot() const;
    // Starts a new lot of the station; an empty name is replaced by the start time.
    std::optional<Lot> startLot(const QString& name, std::int64_t startedMs, QString& error);

    // Nothing, with the reason in `error`, when the record could not be read: an empty
    // report is never shown for a record that failed.
    std::optional<YieldStats> stats(const Selection& selection, QString& error) const;
    // The same per station, by station name.
    std::optional<std::map<QString, YieldStats>> statsByStation(const Selection& selection, QString& error) const;

    // The outbox's side: the oldest `limit` units as stored (with uid, station and
    // lot), in order, with their ids; removeUnit() deletes one with its rows.
    std::vector<std::pair<std::int64_t, UnitRecord>> oldestUnits(int limit, QString& error) const;
    bool removeUnit(std::int64_t id, QString& error);
    int unitCount() const;
    // Rows ordered by unit, row, column; `row` returns false to stop.
    bool exportRows(const Selection& selection, const std::function<bool(const ExportRow&)>& row,
                    QString& error) const;
    std::optional<FailMap> failMap(const Selection& selection, QString& error) const;

    // The cells of the passing first tests of a selection, newest unit first, each as it
    // is stored (comma-separated texts; columns an older file lacks come as empty texts);
    // `cell` returns false to stop. The limit learner reads the population through this.
    struct StoredCell {
        std::int64_t unit = 0;
        int row = 0;
        int col = 0;
        QStringView raw, noise, state, lower, upper;
    };
    bool passingCells(const Selection& selection, const std::function<bool(const StoredCell&)>& cell,
                      QString& error) const;

    // Tests: called inside the unit's transaction, after its rows and before the commit.
    void setBeforeCommitHook(std::function<void()> hook) { beforeCommit_ = std::move(hook); }

    // Times as stored: UTC, milliseconds.
    static QString formatTime(std::int64_t ms);
    // The host name: the default station name.
    static QString defaultStation();

    // Tests: how often a write is tried before "the file is busy" is given up on.
    static constexpr int kWriteAttempts = 5;

    // For aggregation queries beside the store's own (the report): its connection, used
    // on the thread that opened it; " WHERE ..." over units u LEFT JOIN lots l for a
    // selection plus `extra` conditions (empty when there is nothing to select), and
    // binding the selection's values into a query prepared with it.
    QSqlDatabase database() const;
    static QString selectionSql(const Selection& selection, const QStringList& extra = {});
    static void bindSelectionValues(QSqlQuery& query, const Selection& selection);
    // A stored time column as UTC text "YYYY-MM-DDTHH:MM:SS.mmmZ" on either engine.
    QString timeSql(const QString& column) const;
    // The result columns stats() counts over units u (for a GROUP BY of one's own), and
    // the counts read back from column `first` on.
    static QString yieldColumnsSql();
    static YieldStats readYieldColumns(const QSqlQuery& query, int first);

private:
    bool openFile(QString& error);
    bool migrate(QString& error);
    bool hasOwnTables() const;
    // Runs `body` inside an immediate write transaction and commits it; retried (the
    // whole transaction) while the file is busy, up to kWriteAttempts times.
    bool writeTransaction(const std::function<bool(QString&)>& body, QString& error);
    QString failure(const QString& what) const;
    std::optional<std::int64_t> lotFor(const UnitRecord& unit, const QString& station, QString& error);

    QString connection_;
    RecordTarget target_;
    QString station_;
    bool readOnly_ = false;
    std::function<void()> beforeCommit_;
};

// "PASS" / "FAIL" / "LOAD" as stored, and back (anything else reads as LOAD).
const char* verdictName(Verdict verdict);
Verdict verdictFromName(const QString& name);

}  // namespace qm::record
