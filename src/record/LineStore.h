#pragma once
// Store and forward: the station's way to its record. A file record is written
// directly. A PostgreSQL record is written directly while the server answers; when it
// does not (at start or mid-shift) units go to a local outbox (an SQLite record file in
// the user's data folder, one transaction per unit) and are forwarded in order once it
// answers again, the outbox's units before any new one. A forward that reaches the
// server but dies before the outbox forgets the unit is harmless: the unit's uid makes
// the second store find the first.
//
// Threads: like RecordStore, one thread only (the Recorder's writer thread, qmtool).
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "record/RecordStore.h"
#include "record/RecordTarget.h"

namespace qm::record {

// quillometricsmaxi-outbox.sqlite in the user's data folder.
QString defaultOutboxFile();

struct LineStoreOptions {
    RecordTarget target;
    QString outbox;   // empty: defaultOutboxFile()
    QString station;  // empty: the host name
    std::int64_t retryMs = 2000;  // between attempts to reach an absent server
    std::function<std::int64_t()> clock;  // milliseconds; empty: a steady clock
};

class LineStore {
public:
    LineStore();
    ~LineStore();

    // Opens the record. False with a message when it cannot be used at all (a file
    // that is refused, an outbox that cannot be opened). A server that cannot be
    // reached is no failure: `warning` says why and units wait in the outbox.
    bool open(const LineStoreOptions& options, QString& warning, QString& error);

    // Fills in what the unit lacks of the station, a uid and the current lot. The
    // station does it when the unit is measured, before the first attempt to store it,
    // so that a unit kept for later keeps them: it lands in the lot it was measured in,
    // and a repeated store of it (after a crash between storing it and forgetting it)
    // finds the first one by its uid.
    void stamp(UnitRecord& unit) const;
    // Stores the unit (stamped first), on the server or in the outbox (then
    // `stored.waiting`). Nothing on failure.
    std::optional<StoredUnit> store(UnitRecord unit, QString& error);
    // Forwards what waits, oldest first, while the server answers. Returns how many
    // went; `error` says why it stopped early. `force` ignores the retry interval.
    int forward(QString& error, bool force = false);
    // Units in the outbox.
    int waiting() const;
    bool serverReachable() const;

    std::optional<Lot> currentLot() const;
    std::optional<Lot> startLot(const QString& name, std::int64_t startedMs, QString& error);
    // The yield of the current lot as far as this station can see it (the server's
    // units and the waiting ones); nothing, with the reason, when it cannot be read.
    std::optional<YieldStats> currentStats(QString& error) const;

    const RecordTarget& target() const { return options_.target; }
    // Tests: runs inside every unit's transaction on the server (or file) before its commit.
    void setBeforeCommitHook(std::function<void()> hook);

private:
    bool connect(QString& error);
    RecordStore* visible() const;

    LineStoreOptions options_;
    std::unique_ptr<RecordStore> primary_;
    std::unique_ptr<RecordStore> outbox_;  // PostgreSQL records only
    bool connected_ = false;
    std::int64_t nextAttempt_ = 0;
    std::optional<Lot> lot_;  // the station's current lot
};

}  // namespace qm::record
