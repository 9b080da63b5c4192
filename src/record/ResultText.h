#pragma once
// The operator's texts of the production record, from the language tables: the line
// under the serial field ("12345: PASS", "12345: FAIL cell 1,2 ch 7 (low)") and the
// yield of the current lot in the status bar.
#include <QString>
#include <QStringList>

#include "record/RecordStore.h"
#include "resources/Texts.h"

namespace qm::record {

// The unit's name: its serial, or "#N" with its running number when it has none.
QString unitName(Language language, const std::string& serial, std::int64_t number);

// The line after a unit was stored. A failing unit names its first failing cell (row by
// row, rows and columns counted from 0 as the context menu counts them) and that cell's
// first channel outside its limits (or its correlation), then how many more channels
// and cells failed.
QString resultLine(Language language, const UnitRecord& unit, const StoredUnit& stored);

// "<name>: waiting for equal cycles", while a unit is pending.
QString waitingLine(Language language, const std::string& serial);

QString yieldLine(Language language, const Lot& lot, const YieldStats& stats);

// The status bar's texts for the current lot, the full one first ("Station S | Lot L |
// units ... | first-pass yield Y", and the units waiting for the server when there are
// any), then shorter ones for a narrow window, each keeping what an operator at the
// line reads most: the yield first, then the counts, and the lot before the station.
// Every form ends with the units waiting for the server.
QStringList yieldForms(Language language, const Lot& lot, const YieldStats& stats, int waitingForServer);

// The text `id` with %1, %2, ... replaced by `args`.
QString fillText(Language language, TextId id, const QStringList& args = {});

}  // namespace qm::record
