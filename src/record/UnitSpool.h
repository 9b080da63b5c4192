#pragma once
// Units the record file did not take yet, kept in a small file beside it
// ("<record>.spool") so that a store that fails, followed by a crash or a power cut,
// still loses nothing: the next start stores them first.
//
// The file holds one JSON line per unit with everything UnitRecord holds (its station,
// uid and lot too: a unit stored late is still stored under its own lot, and a unit
// stored twice, because the process died between storing it and dropping its line, is
// found by its uid the second time), written whole through qm::saveFile at every change
// (it holds a handful of units at most) and removed once empty. Lines written by older
// versions, without the newer fields, still load. A line that is not a unit is never
// dropped: it is reported and written back at the end of the file. One owner thread
// (the recorder's writer thread).
#include <QString>

#include <QByteArray>
#include <QList>

#include <deque>
#include <functional>
#include <optional>

#include "record/UnitRecord.h"

namespace qm::record {

class UnitSpool {
public:
    explicit UnitSpool(QString path);

    // "<record file>.spool".
    static QString besideRecord(const QString& recordPath);
    const QString& path() const { return path_; }

    // Reads the units a previous run left, in front of any kept meanwhile. False (with
    // the reason) when the file exists but cannot be read (nothing is loaded, and the
    // file is not written over until a later read succeeds), or when lines of it are not
    // units (the others are loaded; those lines stay in the file).
    bool load(QString& error);

    // The oldest unit first.
    const std::deque<UnitRecord>& units() const { return units_; }
    bool empty() const { return units_.empty(); }
    std::size_t size() const { return units_.size(); }

    // Adds a unit at the end / drops the oldest one, and saves the file. The unit stays
    // in memory even when the file cannot be written (false, with the reason).
    bool push(const UnitRecord& unit, QString& error);
    bool popFront(QString& error);
    // Changes units in place; the file is saved when any changed.
    bool update(const std::function<void(UnitRecord&)>& change, QString& error);

private:
    bool save(QString& error);

    QString path_;
    std::deque<UnitRecord> units_;
    QList<QByteArray> unreadable_;  // lines that are not units, as read
    bool readFailed_ = false;       // the file exists but could not be read
};

// The JSON form of a unit and back (the spool's lines; tests).
QByteArray unitToJson(const UnitRecord& unit);
std::optional<UnitRecord> unitFromJson(const QByteArray& json);

}  // namespace qm::record
