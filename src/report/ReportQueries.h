#pragma once
// The report's figures, asked of the production record as aggregates (GROUP BY in the
// database, a few hundred rows back at most, whatever the number of units). The SQL is
// plain enough for SQLite and PostgreSQL alike. Runs on the store's thread.
#include <QString>

#include <optional>

#include "record/RecordStore.h"
#include "report/ReportData.h"

namespace qm::report {

// The report for `selection`; on a failing query nothing, with the reason in `error`.
// The selection part of the result (what the page says it was made from) is filled in
// from `selection`; `source` names the record.
std::optional<ReportData> collectReport(const record::RecordStore& store, const record::Selection& selection,
                                        const QString& source, QString& error);

}  // namespace qm::report
