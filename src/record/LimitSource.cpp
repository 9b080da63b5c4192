/*
 * Feeds the learner from the store's passing cells. Each stored comma list is parsed into fixed
 * per-channel arrays. A change of unit number closes the previous unit (endUnit) and opens the
 * next (beginUnit), which relies on a unit's cells arriving together. Limits are parsed only until
 * a cell has its limits in force. A malformed cell stops the stream, and its reason replaces
 * `error`.
 */
#include "record/LimitSource.h"

#include <array>

namespace qm::record {

// Digits build a number and a comma stores it. "12,7" fills out with {12,7} and returns 2.
// "12,,7", "12,", "-3" and "12a" all give -1.
int parseStoredList(QStringView text, std::span<std::uint16_t> out)
{
    if (text.isEmpty())
        return 0;
    std::size_t n = 0;
    std::uint32_t value = 0;
    bool digits = false;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c >= u'0' && c <= u'9') {
            value = value * 10 + (c - u'0');
            // Checked after every digit, so value never exceeds 655359 and the uint32 cannot
            // overflow.
            if (value > 65535)
                return -1;
            digits = true;
        } else if (c == u',' && digits && n < out.size()) {
            out[n++] = static_cast<std::uint16_t>(value);
            value = 0;
            digits = false;
        } else {
            return -1;
        }
    }
    // No digits here means the text ended with a comma. No room means the last value would not
    // fit.
    if (!digits || n >= out.size())
        return -1;
    out[n++] = static_cast<std::uint16_t>(value);
    return static_cast<int>(n);
}

std::optional<LearnedLimits> learnLimits(const RecordStore& store, const Selection& selection, double k,
                                         QString& error)
{
    LimitLearner learner(k);
    // -1 until the first cell arrives; the checks against it keep endUnit from running before any
    // beginUnit.
    std::int64_t unit = -1;
    QString bad;
    ChannelValues raw{}, noise{}, lower{}, upper{};
    // States go through the same 16-bit parser and are copied into the 8-bit array the sample
    // expects.
    std::array<std::uint16_t, kChannels> state16{};
    std::array<std::uint8_t, kChannels> state{};
    const bool read = store.passingCells(selection, [&](const RecordStore::StoredCell& c) {
        if (c.unit != unit) {
            if (unit >= 0)
                learner.endUnit();
            learner.beginUnit();
            unit = c.unit;
        }
        const int nRaw = parseStoredList(c.raw, raw);
        const int nNoise = parseStoredList(c.noise, noise);
        const int nState = parseStoredList(c.state, state16);
        // Only the newest unit's limits count: the units come newest first.
        const bool limits = !learner.hasLimits(c.row, c.col);
        // A skipped list counts as 0 values, giving empty spans, so addCell keeps the limits it
        // already has.
        const int nLower = limits ? parseStoredList(c.lower, lower) : 0;
        const int nUpper = limits ? parseStoredList(c.upper, upper) : 0;
        // A list is either absent or has one value per channel; raw must always be complete.
        auto fits = [](int n) { return n == 0 || n == kChannels; };
        if (nRaw != kChannels || !fits(nNoise) || !fits(nState) || !fits(nLower) || !fits(nUpper)) {
            bad = QStringLiteral("unit %1 cell %2,%3 is not stored as 32 values per list").arg(c.unit).arg(c.row).arg(c.col);
            // Returning false stops the stream. The reason waits in `bad` because `error` reports
            // the store's own read.
            return false;
        }
        for (std::size_t i = 0; i < kChannels; ++i)
            state[i] = static_cast<std::uint8_t>(state16[i]);
        CellSample s;
        s.row = c.row;
        s.col = c.col;
        s.raw = raw;
        // first(n) turns an absent list into an empty span, which CellSample reads as "not
        // recorded" or "all active".
        s.noise = std::span<const std::uint16_t>(noise).first(static_cast<std::size_t>(nNoise));
        s.state = std::span<const std::uint8_t>(state).first(static_cast<std::size_t>(nState));
        s.lower = std::span<const std::uint16_t>(lower).first(static_cast<std::size_t>(nLower));
        s.upper = std::span<const std::uint16_t>(upper).first(static_cast<std::size_t>(nUpper));
        learner.addCell(s);
        return true;
    }, error);
    if (!read)
        return std::nullopt;
    if (!bad.isEmpty()) {
        error = bad;
        return std::nullopt;
    }
    // The last unit is never followed by a change of unit, so it is closed here.
    if (unit >= 0)
        learner.endUnit();
    return learner.result();
}

}  // namespace qm::record
