/*
 * Keeps an initialization file as its list of lines plus what is needed to write it back
 * unchanged: encoding, byte-order mark, line-end style and whether the last line ended. parse()
 * builds that state, and findSection() and findKey() locate lines for value() and set(). set()
 * edits the list in place, and text() reassembles the bytes that save() hands to saveFile. The
 * free functions at the end read and write the numeric forms stored in values.
 */
#include "config/IniFile.h"

#include "files/SaveFile.h"
#include "platform/ReadFile.h"

#include <charconv>
#include <climits>
#include <cstdint>

namespace qm {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16Bom = "\xFF\xFE";
constexpr char32_t kReplacement = 0xFFFD;

// Encodes one code point as 1 to 4 bytes by its range, e.g. U+00E9 becomes C3 A9; callers pass
// only code points below 0x110000.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void appendUtf16le(std::string& out, char32_t c)
{
    const auto unit = [&out](std::uint32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    if (c < 0x10000) {
        unit(c);
    } else {
        // Example: U+1F600 leaves 0xF600, split into D83D and DE00, written as bytes 3D D8 00 DE.
        c -= 0x10000;
        unit(0xD800 | (c >> 10));
        unit(0xDC00 | (c & 0x3FF));
    }
}

// UTF-16LE bytes (after the byte-order mark) as UTF-8. A lone surrogate becomes U+FFFD;
// an odd last byte is dropped.
std::string utf16leToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() / 2);
    const auto unitAt = [&bytes](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    };
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char32_t unit = unitAt(i);
        // A high surrogate pairs only when a following unit exists and is a low surrogate: D83D
        // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
            const char32_t next = unitAt(i + 2);
            if (next >= 0xDC00 && next < 0xE000) {
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A low surrogate seen first, or a high one without its partner, is written as U+FFFD.
        appendUtf8(out, unit >= 0xD800 && unit < 0xE000 ? kReplacement : unit);
    }
    return out;
}

// UTF-8 as UTF-16LE bytes; a byte that does not start a valid sequence becomes U+FFFD.
std::string utf8ToUtf16le(std::string_view text)
{
    std::string out;
    out.reserve(2 * text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // Sequence length from the lead byte; 0 marks a continuation byte or a byte from F8 up,
        // neither of which can start a sequence.
        const int length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                         : (lead & 0xF8) == 0xF0 ? 4 : 0;
        char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool valid = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto b = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            valid = (b & 0xC0) == 0x80;
            c = (c << 6) | (b & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are rejected: C0 80 decodes to 0,
        // below the two-byte minimum 0x80.
        static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && c >= kMinimum[length] && c < 0x110000 && !(c >= 0xD800 && c < 0xE000);
        appendUtf16le(out, valid ? c : kReplacement);
        // A bad sequence consumes only its lead byte, so the bytes after it are examined again; C0
        // 80 thus yields two U+FFFD.
        i += valid ? static_cast<std::size_t>(length) : 1;
    }
    return out;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// "[NAME]" -> NAME; anything else -> nullopt. A header without its ']' names the rest.
std::optional<std::string_view> sectionName(std::string_view line)
{
    line = trim(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    line.remove_prefix(1);
    // Examples: "[ Main ] ; note" gives "Main"; "[Main" has no ']', so npos keeps the rest and
    // also gives "Main". Any line starting with '[' counts as a header.
    const auto close = line.find(']');
    return trim(line.substr(0, close));
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

// A key line needs an '=' and must not start, after trimming, with ';' or '['. Splitting at the
// first '=' lets values contain '=', and "=x" yields an empty key.
std::optional<KeyLine> keyLine(std::string_view line)
{
    const auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    const auto trimmed = trim(line);
    if (!trimmed.empty() && (trimmed.front() == ';' || trimmed.front() == '['))
        return std::nullopt;
    return KeyLine{trim(line.substr(0, eq)), trim(line.substr(eq + 1))};
}

}  // namespace

IniFile IniFile::parse(std::string_view text)
{
    // A UTF-16LE file is decoded and parsed as UTF-8, then flagged so text() re-encodes it; its
    // line-end and final-newline settings come from the decoded text.
    if (text.substr(0, kUtf16Bom.size()) == kUtf16Bom) {
        const std::string decoded = utf16leToUtf8(text.substr(kUtf16Bom.size()));
        IniFile ini = parse(decoded);
        ini.utf16_ = true;
        return ini;
    }
    IniFile ini;
    ini.bom_ = text.substr(0, kBom.size()) == kBom;
    if (ini.bom_)
        text.remove_prefix(kBom.size());
    const auto firstBreak = text.find('\n');
    // The style follows the first line only: "a\nb\r\n" is LF. Text without any newline is treated
    // as CRLF, like a new file.
    ini.crlf_ = firstBreak == std::string_view::npos || (firstBreak > 0 && text[firstBreak - 1] == '\r');
    // This flag lets "a\n" round-trip as the line "a" with a line end and "a" without one; empty
    // text gives no lines.
    ini.finalNewline_ = text.empty() || text.back() == '\n';
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // In a CRLF file the CR belongs to the line end; in an LF file a stray CR is
        // content and is written back as it was.
        if (ini.crlf_ && nl != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        ini.lines_.emplace_back(line);
        if (nl == std::string_view::npos)
            break;
        text.remove_prefix(nl + 1);
    }
    return ini;
}

IniFile::LoadResult IniFile::load(const std::string& path, IniFile& out, std::string& error)
{
    // Reset first so that on Missing or Failed the caller holds an empty file, not a half-filled
    // one.
    out = IniFile();
    std::string data;
    std::string why;
    switch (platform::readWholeFile(path, kMaxFileSize, data, why)) {
    case platform::ReadFileResult::Missing:
        return LoadResult::Missing;
    case platform::ReadFileResult::TooLarge:
        error = path + ": file too large (over " + std::to_string(kMaxFileSize) + " bytes)";
        return LoadResult::Failed;
    case platform::ReadFileResult::Failed:
        error = path + ": " + why;
        return LoadResult::Failed;
    case platform::ReadFileResult::Ok:
        break;
    }
    out = parse(data);
    return LoadResult::Ok;
}

std::string IniFile::text() const
{
    const std::string_view eol = crlf_ ? "\r\n" : "\n";
    std::string out;
    if (bom_)
        out += kBom;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        out += lines_[i];
        // Every line but the last gets a line end; the last gets one only if the source ended with
        // one.
        if (i + 1 < lines_.size() || finalNewline_)
            out += eol;
    }
    return utf16_ ? std::string(kUtf16Bom) + utf8ToUtf16le(out) : out;
}

bool IniFile::save(const std::string& path, std::string& error) const
{
    return saveFile(path, text(), error);
}

std::optional<IniFile::Range> IniFile::findSection(std::string_view section) const
{
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const auto name = sectionName(lines_[i]);
        if (!name || !sameName(*name, section))
            continue;
        Range r{i + 1, i + 1};
        // A section runs until the next header line or the end of the file. Only the first
        // matching header is searched, so keys under a repeated section are not found.
        while (r.end < lines_.size() && !sectionName(lines_[r.end]))
            ++r.end;
        return r;
    }
    return std::nullopt;
}

std::optional<std::size_t> IniFile::findKey(const Range& range, std::string_view key) const
{
    for (std::size_t i = range.begin; i < range.end; ++i) {
        const auto kl = keyLine(lines_[i]);
        if (kl && sameName(kl->key, key))
            return i;
    }
    return std::nullopt;
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const
{
    const auto range = findSection(section);
    if (!range)
        return std::nullopt;
    const auto at = findKey(*range, key);
    if (!at)
        return std::nullopt;
    std::string_view v = keyLine(lines_[*at])->value;
    // Only matching quotes are removed: 'a' gives a, while "a' stays as written.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

std::string IniFile::get(std::string_view section, std::string_view key) const
{
    return value(section, key).value_or(std::string());
}

bool IniFile::hasSection(std::string_view section) const
{
    return findSection(section).has_value();
}

void IniFile::set(std::string_view section, std::string_view key, std::string_view value)
{
    // The line is written as key=value with no blanks and with the key as passed, so a replaced
    // line loses its former spacing and name case.
    std::string line(key);
    line += '=';
    for (char c : value)
        line += (c == '\r' || c == '\n') ? ' ' : c;

    if (const auto range = findSection(section)) {
        if (const auto at = findKey(*range, key)) {
            lines_[*at] = std::move(line);
            return;
        }
        std::size_t insertAt = range->end;
        // Backing up over trailing blank lines keeps the blank separator before the next section
        // below the new key. For example, lines "a=1", "" before "[Next]" get the key right after
        // "a=1".
        while (insertAt > range->begin && trim(lines_[insertAt - 1]).empty())
            --insertAt;
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(line));
        return;
    }
    // A missing section goes at the end, after a blank line unless the file already ends in one;
    // setting finalNewline_ ends the file with a line end.
    if (!lines_.empty() && !trim(lines_.back()).empty())
        lines_.emplace_back();
    lines_.push_back("[" + std::string(section) + "]");
    lines_.push_back(std::move(line));
    finalNewline_ = true;
}

// ---- value syntax ----------------------------------------------------------------------

long parseIniInt(std::string_view text, long fallback)
{
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    // Only empty or all-blank text gives `fallback`; "-" or "abc" give 0.
    if (i == text.size())
        return fallback;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-')
        negative = text[i++] == '-';
    long long value = 0;
    // The negative limit is 2147483648, so "-2147483648" reads exactly; "-99999999999" saturates
    // to INT_MIN and "99999999999" to INT_MAX.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > limit)
            value = limit;  // saturate; later digits cannot bring it back
    }
    return static_cast<long>(negative ? -value : value);
}

double parseIniReal(std::string_view text)
{
    text = trim(text);
    // std::from_chars rejects a leading '+' and does not skip blanks, hence the trim and this
    // strip; "+-1" keeps its '+' and so reads 0.0.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-')
        text.remove_prefix(1);
    double value = 0.0;
    // Parsing stops at the first character that cannot continue the number, so "1.5x" gives 1.5.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // Out of range or no number at all: 0.0, never a stale or undefined value.
    return result.ec == std::errc() ? value : 0.0;
}

std::vector<long> parseIniList(std::string_view text)
{
    std::vector<long> values;
    // "5" yields no values; "1,,3" yields 1, 0, 3, and "1," yields 1, 0.
    if (text.find(',') == std::string_view::npos)
        return values;
    for (;;) {
        const auto comma = text.find(',');
        values.push_back(parseIniInt(text.substr(0, comma), 0));
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return values;
}

std::string formatIniReal(double value)
{
    char text[64];
    // Six significant digits in general form: 0.1 gives "0.1" and 1234567 gives "1.23457e+06"; the
    // 64-byte buffer is larger than any such result.
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    return ec == std::errc() ? std::string(text, end) : std::string("0");
}

std::string formatIniList(const std::vector<long>& values)
{
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i)
            out += ',';
        out += std::to_string(values[i]);
    }
    return out;
}

}  // namespace qm
