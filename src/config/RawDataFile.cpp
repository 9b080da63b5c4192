/*
 * Reads and writes the per-cell raw-data text. formatRawData emits one line per table row,
 * numbered by its position. parseRawData splits bytes into lines, validates each through parseLine
 * and parseField, and returns the valid rows reversed along with the numbers of rejected lines.
 * rawDataFileName and formatLineNumbers supply the path and the message text around these.
 */
#include "config/RawDataFile.h"

#include <cstdio>

namespace qm {
namespace {

// A field holds a whole number from 0 to 65535: optional blanks around decimal digits,
// an optional '+'. Anything else is not guessed at.
bool parseField(std::string_view field, std::uint16_t& out)
{
    // Overflow is checked after each digit, so long digit strings are refused early: "65535"
    // passes, "65536" fails at its last digit. A field of only blanks or only '+' has no digit and
    // is refused, and '-' or inner blanks such as "1 2" leave characters unread, so they are
    // refused too.
    std::size_t i = 0;
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (i < field.size() && blank(field[i]))
        ++i;
    if (i < field.size() && field[i] == '+')
        ++i;
    long value = 0;
    bool any = false;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
        any = true;
        value = value * 10 + (field[i] - '0');
        if (value > 0xFFFF)
            return false;
    }
    while (i < field.size() && blank(field[i]))
        ++i;
    if (!any || i != field.size())
        return false;
    out = static_cast<std::uint16_t>(value);
    return true;
}

// An empty line parses as one empty field and is refused, as is a trailing comma, which leaves an
// empty last field.
bool parseLine(std::string_view line, RawDataRow& row)
{
    if (line.size() > kRawDataMaxLine)
        return false;
    std::array<std::uint16_t, kRawDataFields> fields{};
    int count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        const std::string_view field =
            line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // Refusing when count already equals kRawDataFields stops a 35th field before it would
        // index past the array.
        if (count == kRawDataFields || !parseField(field, fields[static_cast<std::size_t>(count)]))
            return false;
        ++count;
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    if (count != kRawDataFields)
        return false;
    // The label is the saved position as read, not recomputed, so a reloaded table shows the
    // numbers from the save.
    row.label = fields[0];
    row.checked = fields[1] != 0;
    for (int c = 0; c < kRawDataChannels; ++c)
        row.values[static_cast<std::size_t>(c)] = fields[static_cast<std::size_t>(c + 2)];
    return true;
}

}  // namespace

std::string rawDataFileName(int row, int col)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s/rawdata_%d_%d.csv", kRawDataFolder, row, col);
    return name;
}

std::string formatRawData(const std::vector<RawDataRow>& rows)
{
    std::string text;
    // Assumes up to five digits and a comma per field plus CR LF; this is only a capacity hint.
    text.reserve(rows.size() * (kRawDataFields * 6 + 2));
    char field[16];
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The first field is the row's index in rows, not its label, so each save renumbers the
        // rows from 0.
        std::snprintf(field, sizeof field, "%d,%d,", static_cast<int>(i), rows[i].checked ? 1 : 0);
        text += field;
        for (int c = 0; c < kRawDataChannels; ++c) {
            std::snprintf(field, sizeof field, c + 1 < kRawDataChannels ? "%d," : "%d",
                          rows[i].values[static_cast<std::size_t>(c)]);
            text += field;
        }
        text += "\r\n";
    }
    return text;
}

RawDataLoad parseRawData(std::string_view bytes)
{
    RawDataLoad load;
    std::vector<RawDataRow> fileOrder;
    int number = 0;
    std::size_t at = 0;
    // A final '\n' ends the loop without an extra empty line, because at then equals the size.
    // number counts every line, rejected ones included, so badLines hold 1-based positions in the
    // file.
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\n', at);
        if (end == std::string_view::npos)
            end = bytes.size();  // a last line without its line end still counts
        std::string_view line = bytes.substr(at, end - at);
        // Only one trailing CR is removed, so CR LF and LF endings both work; a CR elsewhere stays
        // in the line and fails parsing.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        at = end + 1;
        ++number;
        RawDataRow row;
        if (parseLine(line, row))
            fileOrder.push_back(row);
        else
            load.badLines.push_back(number);
    }
    // Every line goes on top of the table: the last line ends up first.
    load.rows.assign(fileOrder.rbegin(), fileOrder.rend());
    return load;
}

// With limit 2 and lines {3, 7, 12} the text is "3, 7, ...". An empty list gives an empty string,
// and limit 0 with lines present gives ", ..." alone.
std::string formatLineNumbers(const std::vector<int>& lines, std::size_t limit)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == limit) {
            text += ", ...";
            break;
        }
        if (i > 0)
            text += ", ";
        text += std::to_string(lines[i]);
    }
    return text;
}

}  // namespace qm
