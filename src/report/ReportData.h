#pragma once
// What a line report shows: aggregates of the production record for one selection
// (counts per station, hour, lot, failing cell and channel), never the units' rows, so
// the page stays small whatever the number of units. Plain data: the queries
// (ReportQueries) fill it, the page writer (ReportHtml) reads it. RecordStore.h only
// lends the yield counts; it brings no database along.
#include <QString>

#include <array>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "record/RecordStore.h"

namespace qm::report {

// The yield counts of one group of units (the whole selection, a station, an hour, a
// lot), counted as `qmtool record-log stats` counts them.
using YieldCounts = record::YieldStats;

struct GroupRow {
    QString name;  // station name, hour ("2026-12-01T08", UTC) or lot name
    QString started;  // lots: start time (UTC text); empty otherwise
    QString station;  // lots: the station the lot belongs to; empty otherwise
    YieldCounts counts;
};

using Cell = std::pair<int, int>;  // (row, column), counted from 0

// How often one channel of one cell failed on one side; channel -1 is the cell's correlation.
struct FailCount {
    Cell cell;
    int channel = 0;
    QString side;  // "low", "high", "noise", ... as stored; "correlation" for channel -1
    int count = 0;
};

// A serial tested more than once.
struct RetestedSerial {
    QString serial;
    int tests = 0;
    int passed = 0;
    int failed = 0;
};

struct ReportSelection {
    QString source;    // the record file or database the report was made from
    QString since;     // UTC time as stored, empty for no bound
    QString lot;
    QString station;
    QString made;      // when the report was made, UTC as stored
};

struct ReportData {
    ReportSelection selection;
    YieldCounts total;
    std::vector<GroupRow> stations;  // by name
    std::vector<GroupRow> hours;     // oldest first; whole days ("2026-12-01") when `daily`
    bool daily = false;              // the selection spans more hours than a chart shows well
    static constexpr std::size_t kMostHourBars = 14 * 24;
    std::vector<GroupRow> lots;      // oldest first
    // Every (cell, channel, side) that failed at least once, most frequent first.
    std::vector<FailCount> failures;
    std::vector<RetestedSerial> retested;  // most tested first, then most failed; at most kRetestedShown
    static constexpr int kRetestedShown = 10;
};

}  // namespace qm::report
