#pragma once
// Units the record file did not take yet, kept in a small file beside it
// ("<record>.spool") so that a store that fails, followed by a crash or a power cut,
// still loses nothing: the next start stores them first.
//
// The file holds one JSON line per unit with everything UnitRecord holds, written whole
// through qm::saveFile at every change (it holds a handful of units at most) and
// removed once empty. One owner thread (the recorder's writer thread).
#include <QString>

#include <QByteArray>

#include <deque>
#include <optional>

#include "record/UnitRecord.h"

namespace qm::record {

class UnitSpool {
public:
    explicit UnitSpool(QString path);

    // "<record file>.spool".
    static QString besideRecord(const QString& recordPath);
    const QString& path() const { return path_; }

    // Reads the units a previous run left. False (with the reason) when the file exists
    // but cannot be read; it is then left as it is and nothing is loaded.
    bool load(QString& error);

    // The oldest unit first.
    const std::deque<UnitRecord>& units() const { return units_; }
    bool empty() const { return units_.empty(); }
    std::size_t size() const { return units_.size(); }

    // Adds a unit at the end / drops the oldest one, and saves the file. The unit stays
    // in memory even when the file cannot be written (false, with the reason).
    bool push(const UnitRecord& unit, QString& error);
    bool popFront(QString& error);

private:
    bool save(QString& error) const;

    QString path_;
    std::deque<UnitRecord> units_;
};

// The JSON form of a unit and back (the spool's lines; tests).
QByteArray unitToJson(const UnitRecord& unit);
std::optional<UnitRecord> unitFromJson(const QByteArray& json);

}  // namespace qm::record
