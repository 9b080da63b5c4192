#pragma once
// The raw-data file of one grid cell: the rows the operator recorded in the baseline
// setting dialog, one line per row, so that a set of recordings can be averaged again
// later. Plain text, no header:
//
//     POSITION,CHECKED,V0,V1,...,V31 CR LF
//
// POSITION is the row's place in the table when it was saved (0 for the top row),
// CHECKED 1 or 0, V0..V31 the channels' values. Reading a file back inserts every line
// at the top, so the rows come back in reverse order, labelled by their saved position.
//
// Qt-free; the caller reads and writes the bytes (writes go through the station's one
// save path).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

inline constexpr int kRawDataChannels = 32;
inline constexpr int kRawDataFields = 2 + kRawDataChannels;
// Longest line a reader accepts (without its line end).
inline constexpr std::size_t kRawDataMaxLine = 254;

struct RawDataRow {
    int label = 0;  // what the table's first column shows
    bool checked = false;
    std::array<std::uint16_t, kRawDataChannels> values{};
    friend bool operator==(const RawDataRow&, const RawDataRow&) = default;
};

// The folder, relative to the current directory, and the file of the cell (row, col).
inline constexpr const char* kRawDataFolder = "rawdata";
std::string rawDataFileName(int row, int col);  // "rawdata/rawdata_ROW_COL.csv"

// The file's bytes for `rows` in table order (top row first).
std::string formatRawData(const std::vector<RawDataRow>& rows);

struct RawDataLoad {
    // The table after the load, top row first (the file's last valid line on top).
    std::vector<RawDataRow> rows;
    // 1-based numbers of lines that are not raw-data rows and were left out: fewer or
    // more than 34 fields, longer than 254 characters, or a field that is not a whole
    // number from 0 to 65535.
    std::vector<int> badLines;
};
RawDataLoad parseRawData(std::string_view bytes);

// "3, 7 and 12" style lists for messages: "3, 7, 12" (at most `limit` numbers, then "...").
std::string formatLineNumbers(const std::vector<int>& lines, std::size_t limit = 10);

}  // namespace qm
