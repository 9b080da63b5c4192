#pragma once
// What the information dialog shows, as text, without widgets: the manufacture date in
// the interface's language, the program's version, and the version history table.
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "config/Records.h"
#include "resources/ProgramVersion.h"

namespace qm::dialogs {

// English: "March 05(th),2019" (month name padded to two characters, day with its
// ordinal suffix: st, nd, rd for days 1, 2, 3, th for every other day). Otherwise
// "2019-03-05". A month outside 1..12 has an empty name.
std::string formatManufactureDate(const DeviceInfo& info, bool english);

// The program's version as the dialog shows it: major, minor's low 8 bits, build,
// revision's low 8 bits ("1.0.0.31").
std::string formatProgramVersion(const ProgramVersion& version);

// One row of the version history, in column order: Num, Data (the date), App Ver,
// Description, FW Ver, Description, BootLoader Ver, Description. Empty cells are "".
using HistoryRow = std::array<std::string_view, 8>;
// Oldest first; the dialog inserts each row at the top, so the newest shows first.
std::span<const HistoryRow> versionHistory();

}  // namespace qm::dialogs
