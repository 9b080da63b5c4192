#pragma once
// A small line by hand, for the report tests and the browser check: two stations with a
// lot each, units over three hours (UTC) of 2026-12-01, every kind of failure once.
//
//  #  station  lot  serial  time   verdict  failures
//  1  line-A   A1   S1      08:10  PASS
//  2  line-A   A1   S2      08:20  FAIL     cell 0,0 ch 7 low; cell 0,1 ch 20 high
//  3  line-A   A1   S2      09:05  PASS     (retest)
//  4  line-A   A1   S3      09:10  LOAD
//  5  line-B   B1   S4      09:30  FAIL     cell 0,0 ch 7 low; cell 0,1 ch 20 high; cell 1,1 correlation
//  6  line-B   B1   S5      10:00  FAIL     cell 1,0 ch 3 noise
//  7  line-B   B1   S4      10:20  FAIL     cell 0,0 ch 7 low; cell 0,1 ch 20 high (retest)
//  8  line-B   B1   S6      10:40  PASS
//  9  line-B   B1   (none)  10:50  PASS
//
// Counted by hand: 9 units, 4 passed, 4 failed, 1 load, 2 retests; first tests (passed
// or failed, not retests) 6, of which 3 passed. line-A: 4 units (2 passed, 1 failed,
// 1 load, 1 retest, first 1 of 2); line-B: 5 units (2 passed, 3 failed, 1 retest,
// first 2 of 4). Hours 08: 1 + 1; 09: 1 passed, 1 failed, 1 load; 10: 2 + 2.
#include <QSqlQuery>
#include <QString>

#include "../record/RecordFixture.h"
#include "record/RecordStore.h"

namespace qm::report::test {

inline constexpr std::int64_t kDec1 = 1796083200000;  // 2026-12-01T00:00:00Z
inline constexpr std::int64_t kMinute = 60 * 1000;

inline std::int64_t at(int hour, int minute)
{
    return kDec1 + (hour * 60 + minute) * kMinute;
}

// Stores the nine units into an open, writable store; false with the reason on failure.
inline bool writeLineFixture(record::RecordStore& store, QString& error)
{
    using qm::Verdict;
    struct Row {
        const char* station;
        const char* lot;
        const char* serial;
        int hour, minute;
        char kind;  // P pass, F fail (ch 7 low, ch 20 high), C fail + correlation, N noise fail, L load
    };
    const Row rows[] = {
        {"line-A", "A1", "S1", 8, 10, 'P'}, {"line-A", "A1", "S2", 8, 20, 'F'}, {"line-A", "A1", "S2", 9, 5, 'P'},
        {"line-A", "A1", "S3", 9, 10, 'L'}, {"line-B", "B1", "S4", 9, 30, 'C'}, {"line-B", "B1", "S5", 10, 0, 'N'},
        {"line-B", "B1", "S4", 10, 20, 'F'}, {"line-B", "B1", "S6", 10, 40, 'P'}, {"line-B", "B1", "", 10, 50, 'P'},
    };
    for (const Row& r : rows) {
        record::UnitRecord u = record::test::makeUnit(r.serial, r.kind == 'F' || r.kind == 'C', at(r.hour, r.minute));
        u.station = r.station;
        u.lot = record::LotRef{r.lot, std::string(r.lot) == "A1" ? at(8, 0) : at(9, 0)};
        if (r.kind == 'L') {
            for (auto& c : u.cells)
                c.verdict = Verdict::Load;
        }
        if (r.kind == 'C') {
            u.cells[3].correlation = 0.5;
            u.cells[3].corrThreshold = 0.9;
            u.cells[3].verdict = Verdict::Fail;
        }
        if (r.kind == 'N')
            u.cells[2].verdict = Verdict::Fail;
        const auto stored = store.store(u, error);
        if (!stored)
            return false;
        if (r.kind == 'N') {
            // The noise failure as a station that judges noise stores it.
            QSqlQuery q(store.database());
            q.prepare(QStringLiteral("INSERT INTO failures (unit_id, row, col, channel, side, value, lower, upper) "
                                     "VALUES (?, 1, 0, 3, 'noise', 90, 0, 40)"));
            q.addBindValue(static_cast<qlonglong>(stored->id));
            if (!q.exec()) {
                error = QStringLiteral("noise failure not stored");
                return false;
            }
        }
    }
    return true;
}

}  // namespace qm::report::test
