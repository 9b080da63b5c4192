#pragma once
// The update check's rules, free of Qt and the network so that they are tested and
// fuzzed on their own: reading the version-information file, comparing its version
// with the program's own, naming the downloaded file safely, and the message of every
// download result.
//
// The version-information file is an initialization file:
//   [VERSION] ver=1.0.0.32      the newest version, four decimal parts 0..255
//   [INFO]    info=...          what is new, shown to the operator
//   [URL]     url=http://...    the new program file
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "resources/ProgramVersion.h"
#include "resources/Texts.h"

namespace qm::update {

// A version as four 8-bit parts, most significant first, compared as one 32-bit number.
struct VersionParts {
    std::array<std::uint8_t, 4> parts{};
    std::uint32_t number() const
    {
        return (std::uint32_t{parts[0]} << 24) | (std::uint32_t{parts[1]} << 16) | (std::uint32_t{parts[2]} << 8)
               | parts[3];
    }
    std::string text() const;  // "1.0.0.32"
};

// What a part reads when the version text does not provide it.
inline constexpr std::uint8_t kMissingPart = 0xCC;

// The remote version text: cut at every '.', the pieces convert in order into parts 1
// to 4 (decimal as the profile reader reads integers, low 8 bits kept; an empty piece
// reads 0; pieces after the fourth are ignored). A text without any '.' gives no piece.
// Parts not given read kMissingPart, so "1.0.1" is 1.0.1.204. Nothing when all four
// parts hold kMissingPart: the text names no version.
std::optional<VersionParts> parseVersionText(std::string_view text);

// The running program's version for the comparison: each part cut to its low 8 bits.
VersionParts ownVersionParts(const ProgramVersion& version);

// The three values of a version-information file (missing keys read as empty).
struct VersionInfo {
    std::string version;  // at most kMaxVersionText characters
    std::string info;
    std::string url;
};
inline constexpr std::size_t kMaxVersionText = 509;
VersionInfo parseVersionInfo(std::string_view fileText);

// What a version-information file means for the running program.
struct Evaluation {
    enum class Verdict { BadVersion, UpToDate, Newer };
    Verdict verdict = Verdict::BadVersion;
    VersionParts remote;  // meaningful unless BadVersion
    VersionInfo info;
};
Evaluation evaluate(std::string_view fileText, const ProgramVersion& own);

// ---- the downloaded file's name ------------------------------------------------------
// The plain last path segment of the URL (no query, no fragment), percent-decoded; a URL
// without "://" is all path. Refused, so that the file always lands in the download
// folder itself, under the name the operator is told:
//   - "." and "..", and a name holding '/' or '\\' (also as %2F, %5C);
//   - a name starting with '.' (it would be hidden, and could replace .bashrc or
//     .profile in the folder the station was started from);
//   - a name that is not valid UTF-8 (it would be shown under another name than the one
//     written);
//   - control characters (C0, DEL, C1), line and paragraph separators, and Unicode
//     format characters (bidirectional overrides and isolates, zero-width characters,
//     the byte-order mark and the like), which can make the name shown differ from the
//     name on disk ("report\u202Egpj.exe" shows as "reportexe.jpg").
// Ordinary names in any script, Chinese ones included, pass.
struct LocalName {
    enum class Problem { None, Empty, Unsafe };
    std::string name;  // decoded; set even when refused (for the message)
    Problem problem = Problem::None;
};
LocalName localFileName(std::string_view url);

// ---- server text on a terminal -------------------------------------------------------
// Whether a code point is one that text from a server must not carry onto a screen:
// C0 and C1 controls, DEL, line and paragraph separators, and Unicode format characters.
bool isControlOrFormat(char32_t codePoint);
// `utf8` without those code points (an ESC sequence loses its ESC and cannot rewrite a
// terminal); bytes that are not valid UTF-8 become U+FFFD.
std::string withoutControls(std::string_view utf8);

// ---- download results ----------------------------------------------------------------
// 0 and -1..-7 keep their long-standing meaning; -8..-12 are the station's own refusals.
enum Result : int {
    Downloaded = 0,
    BadUrl = -1,          // no http/https URL with a host
    ConnectFailed = -2,   // no connection, a network error or timeout before the answer
    RequestFailed = -3,   // no GET request could be made
    NotAccepted = -4,     // an HTTP status other than 200
    EmptyUrl = -5,
    EmptyFileName = -6,
    FileFailed = -7,      // creating or writing the local file failed
    UnsafeFileName = -8,  // the name would leave the download folder
    TooLarge = -9,        // the answer is larger than allowed
    RedirectRefused = -10, // a redirect to another scheme, or too many redirects
    CutShort = -11,       // the answer ended early or stalled after it began
    Cancelled = -12,      // the operator cancelled
};

// The text id of a result's message; codes outside the table give the unknown-error text.
TextId messageId(int result);

}  // namespace qm::update
