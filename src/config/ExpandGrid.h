#pragma once
// The multi-board grid as the set-up dialogs and tools write it: the default expand
// table mapping, the limits a grid must keep, the operator's typed numbers, and the
// known configurations the recovery switch puts a tester into.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/Records.h"

namespace qm {

// A number typed by the operator: optional leading blanks, an optional sign, then
// decimal digits; reading stops at the first other character, and no digits read 0.
// Saturates at the range of a 32-bit int instead of overflowing. Callers keep its low byte (or low 16 bits).
long long parseTypedNumber(std::string_view text);
std::uint8_t lowByte(long long value);

// Default mapping: list row n = cols·r + c of an R × C grid is (row r, column c,
// address index n / 8, port n mod 8): eight ports per expand board, boards filled in
// row-major cell order.
ExpandEntry defaultExpandEntry(int n, int cols);
std::vector<ExpandEntry> defaultExpandMapping(int rows, int cols);

// The display holds at most 8 × 8 cells and the expand table 64 entries: a grid is
// stored only when rows and columns are each 0..8 as typed (before taking the low byte).
bool gridFits(long long rows, long long cols);

// The recovery switch's set-ups: `cells` 1 is one to one (single-board model), 2..8
// one to N (one row of N cells on one expand board).
inline constexpr int kRecoveryMaxCells = 8;
bool validRecoveryCells(int cells);
// The model name the switch writes into page 254 bytes 48..63 (mixed case; the
// station compares its upper-case form).
std::string_view recoveryModelName(int cells);
// Page-249 defaults of the set-up; flags and the correlation threshold stay as read.
void applyRecoveryDefaults(GlobalParameters& g, int cells);
// The model name as page 254 holds it (bytes 48..63 up to the first zero), not
// upper-cased: the switch checks that the tester took the exact name it wrote.
std::string storedModelName(std::span<const std::uint8_t> page);
// The expand table entries of a one-to-N set-up, entry c = (0, c, c / 8, c mod 8).
std::vector<ExpandEntry> recoveryExpandEntries(int cells);

}  // namespace qm
