#pragma once
// The population the limit learner reads: the passing first tests of a selection in the
// production record, streamed cell by cell (nothing of the whole population is kept
// but the learner's running sums).
#include <QString>

#include <optional>

#include "record/LimitStats.h"
#include "record/RecordStore.h"

namespace qm::record {

// Learns from every passing first test of `selection`; nothing (and the reason in
// `error`) when the record cannot be read or a stored cell is malformed.
std::optional<LearnedLimits> learnLimits(const RecordStore& store, const Selection& selection, double k,
                                         QString& error);

// "v0,v1,...": the numbers of a stored list into `out` (at most out.size()); the count
// read, or -1 when the text is not such a list. An empty text is an empty list.
int parseStoredList(QStringView text, std::span<std::uint16_t> out);

}  // namespace qm::record
