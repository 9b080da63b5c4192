#pragma once
// The production record file: an SQLite database through Qt SQL. Every unit is
// written in one transaction, so an interrupted write (a crash, a pulled plug) leaves
// the units before it whole and nothing of the interrupted one.
//
// Threads. A RecordStore owns one database connection and must be used only on the
// thread that opened it (Qt SQL's rule); the station's Recorder keeps it on its writer
// thread. Any number of stores (processes or threads) may open the same file.
//
// Schema (version 1; `schema_version` holds the version, migrate() brings an older
// file up to date in steps and refuses a newer one):
//   lots(id, name, started)                          a lot or shift; units belong to the
//                                                    lot that was current when stored
//   units(id, serial, retest, time, host, model, firmware, distributor, rows, cols,
//         verdict, lot_id)
//   cells(unit_id, row, col, verdict, correlation, corr_threshold, raw)
//   failures(unit_id, row, col, channel, side, value, lower, upper)
// Times are UTC text "YYYY-MM-DDTHH:MM:SS.mmmZ"; verdicts "PASS" / "FAIL" / "LOAD";
// raw is the 32 raw values separated by commas; side is "low" or "high".
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "record/UnitRecord.h"

class QSqlDatabase;
class QSqlQuery;

namespace qm::record {

inline constexpr int kSchemaVersion = 1;

// What the store answers for one stored unit.
struct StoredUnit {
    std::int64_t id = 0;  // the running unit number
    bool retest = false;  // the same serial was recorded before
};

struct Lot {
    std::int64_t id = 0;
    QString name;
    std::int64_t startedMs = 0;
};

// Which units a question is about; empty fields select everything.
struct Selection {
    std::optional<std::int64_t> sinceMs;
    std::optional<QString> lotName;
    std::optional<std::int64_t> lotId;
};

struct YieldStats {
    int units = 0;
    int passed = 0;
    int failed = 0;
    int retests = 0;
    int firstTests = 0;   // units that were not retests
    int firstPassed = 0;  // of those, the ones that passed
    // First-pass yield in percent, or nothing without first tests.
    std::optional<double> firstPassYield() const;
};

// One row of an export: one cell of one unit.
struct ExportRow {
    std::int64_t unit = 0;
    QString serial;
    QString time;
    QString lot;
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
};

// Fail counts per cell (row, col) and channel; index kChannels counts correlation fails.
struct FailMap {
    int units = 0;
    std::map<std::pair<int, int>, std::array<int, kChannels + 1>> cells;
};

class RecordStore {
public:
    RecordStore();
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // Opens (and for writing creates, with its folder) the record file and brings its
    // schema up to date. readOnly: the file must exist and is never changed. On
    // failure returns false with a one-line message naming the file.
    bool open(const QString& path, bool readOnly, QString& error);
    bool isOpen() const;
    // The version the file holds (0 without a schema_version table).
    int schemaVersion() const;

    // Stores one unit in one transaction. Nothing on failure.
    std::optional<StoredUnit> store(const UnitRecord& unit, QString& error);

    // The newest lot; a store opened for writing always has one (the first one is
    // created with the file and named by its start time).
    std::optional<Lot> currentLot() const;
    // Starts a new lot; an empty name is replaced by the start time.
    std::optional<Lot> startLot(const QString& name, std::int64_t startedMs, QString& error);

    YieldStats stats(const Selection& selection) const;
    // Rows ordered by unit, row, column; `row` returns false to stop.
    bool exportRows(const Selection& selection, const std::function<bool(const ExportRow&)>& row,
                    QString& error) const;
    FailMap failMap(const Selection& selection) const;

    // Tests: called inside the unit's transaction, after its rows and before the commit.
    void setBeforeCommitHook(std::function<void()> hook) { beforeCommit_ = std::move(hook); }

    // Times as stored: UTC, milliseconds.
    static QString formatTime(std::int64_t ms);

    // For aggregation queries beside the store's own (the report): its connection, used
    // on the thread that opened it; " WHERE ..." over units u LEFT JOIN lots l for a
    // selection plus `extra` conditions (empty when there is nothing to select), and
    // binding the selection's values into a query prepared with it.
    QSqlDatabase database() const;
    static QString selectionSql(const Selection& selection, const QStringList& extra = {});
    static void bindSelectionValues(QSqlQuery& query, const Selection& selection);

private:
    bool migrate(QString& error);
    QString failure(const QString& what) const;

    QString connection_;
    QString path_;
    bool readOnly_ = false;
    std::function<void()> beforeCommit_;
};

// "PASS" / "FAIL" / "LOAD" as stored.
const char* verdictName(Verdict verdict);

}  // namespace qm::record
