#pragma once
// An initialization file ("[SECTION]" lines, then "KEY=value" lines) read and written
// the way the Windows station's profile functions do, so that files move freely between
// the two programs:
//  - section and key names compare without regard to (ASCII) case; the first matching
//    section and the first matching key in it win;
//  - names and values are trimmed of surrounding blanks; a value wrapped in matching
//    single or double quotes loses them;
//  - setting a key replaces its line in place; a new key goes after the last non-blank
//    line of its section, a new section at the end of the file; every other line
//    (comments, blank lines, foreign sections and keys) is kept byte for byte;
//  - CRLF and LF files load; a rewrite keeps the file's line-end style and its UTF-8
//    byte-order mark (new files get CRLF, as the Windows program writes them);
//  - a UTF-16LE file (byte-order mark FF FE, what Windows calls a Unicode file) is read
//    as text and written back as UTF-16LE, so updating it never mixes two encodings;
//  - save() goes through the station's save path (files/SaveFile.h): all or nothing,
//    symbolic links and read-only files respected.
// Text is handled as bytes; all keys and values the station writes are ASCII.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

class IniFile {
public:
    // Files larger than this are refused on load: no profile comes near it.
    static constexpr std::size_t kMaxFileSize = 4 * 1024 * 1024;

    IniFile() = default;
    static IniFile parse(std::string_view text);

    enum class LoadResult { Ok, Missing, Failed };
    // Reads `path` into `out`. Missing: the file does not exist (`out` is left empty).
    // Failed: it exists but could not be read; `error` says why.
    static LoadResult load(const std::string& path, IniFile& out, std::string& error);
    // Writes text() as the new content of `path` (see saveFile); false with `error` set.
    [[nodiscard]] bool save(const std::string& path, std::string& error) const;

    std::string text() const;  // the file's bytes as save() writes them

    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    // The value, or "" when the section or key is missing.
    std::string get(std::string_view section, std::string_view key) const;
    bool hasSection(std::string_view section) const;
    // Keys and values must be single-line; line breaks in `value` become blanks.
    void set(std::string_view section, std::string_view key, std::string_view value);

private:
    struct Range {
        std::size_t begin = 0;  // first line after the section header
        std::size_t end = 0;    // one past the last line of the section
    };
    std::optional<Range> findSection(std::string_view section) const;
    std::optional<std::size_t> findKey(const Range& range, std::string_view key) const;

    std::vector<std::string> lines_;  // without line ends
    bool crlf_ = true;
    bool bom_ = false;
    bool utf16_ = false;  // the file is UTF-16LE; lines_ hold its text as UTF-8
    bool finalNewline_ = true;
};

// ---- value syntax ----------------------------------------------------------------------
// Integer as the Windows station reads it: leading blanks skipped, an optional sign, then
// decimal digits up to the first other character. An empty text gives `fallback`; a text
// without digits gives 0; values beyond the 32-bit range saturate.
long parseIniInt(std::string_view text, long fallback = 0);
// Decimal floating-point text (independent of the process locale); empty or
// non-numeric gives 0.0.
double parseIniReal(std::string_view text);
// A comma-separated list. A text without any comma yields no values at all; otherwise
// every piece (an empty piece reads 0) is converted with parseIniInt.
std::vector<long> parseIniList(std::string_view text);

std::string formatIniReal(double value);  // shortest general form, 6 significant digits ("%g")
std::string formatIniList(const std::vector<long>& values);  // "1,2,3"

}  // namespace qm
