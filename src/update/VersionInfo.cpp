/*
 * Implements the update rules declared with this file. It splits the version text into four bytes,
 * reads the three keys of the information file and judges the remote version against the program's
 * own. It also turns a URL into a local file name and refuses names that could mislead, and strips
 * control and format characters from server text. localFileName and withoutControls share two
 * helpers: nextCodePoint, which reads UTF-8 strictly, and isControlOrFormat, a range table.
 * messageId maps each Result code to its text id.
 */
#include "update/VersionInfo.h"

#include "config/IniFile.h"

namespace qm::update {

std::string VersionParts::text() const
{
    return std::to_string(parts[0]) + '.' + std::to_string(parts[1]) + '.' + std::to_string(parts[2]) + '.'
           + std::to_string(parts[3]);
}

std::optional<VersionParts> parseVersionText(std::string_view text)
{
    VersionParts v;
    v.parts.fill(kMissingPart);
    // Only a text that holds a '.' is split at all. "2" gives no piece, so below it names no
    // version.
    if (text.find('.') != std::string_view::npos) {
        std::size_t part = 0;
        std::size_t begin = 0;
        // The loop stops once four parts are filled, so pieces after the fourth are never read.
        while (part < v.parts.size()) {
            const std::size_t dot = text.find('.', begin);
            const std::string_view piece = text.substr(begin, dot == std::string_view::npos ? text.npos : dot - begin);
            // Each piece is read as an integer, 0 by default, and the cast keeps its low 8 bits.
            // Examples: "1.0.1" fills 1, 0, 1 and leaves the fourth part at kMissingPart (204);
            // "1..2" gives 1, 0, 2, 204; a piece of 300 becomes 44.
            v.parts[part++] = static_cast<std::uint8_t>(parseIniInt(piece, 0));
            if (dot == std::string_view::npos)
                break;
            begin = dot + 1;
        }
    }
    for (std::uint8_t p : v.parts)
        if (p != kMissingPart)
            return v;
    return std::nullopt;
}

VersionParts ownVersionParts(const ProgramVersion& version)
{
    // The cast keeps the low 8 bits of each part, as parseVersionText does, so both sides are
    // compared on the same scale.
    return VersionParts{{static_cast<std::uint8_t>(version.major), static_cast<std::uint8_t>(version.minor),
                         static_cast<std::uint8_t>(version.build), static_cast<std::uint8_t>(version.revision)}};
}

VersionInfo parseVersionInfo(std::string_view fileText)
{
    const IniFile ini = IniFile::parse(fileText);
    VersionInfo info;
    // The version text is cut to kMaxVersionText characters before parsing. A missing key reads as
    // empty, and parseVersionText refuses an empty text.
    info.version = ini.get("VERSION", "ver").substr(0, kMaxVersionText);
    info.info = ini.get("INFO", "info");
    info.url = ini.get("URL", "url");
    return info;
}

Evaluation evaluate(std::string_view fileText, const ProgramVersion& own)
{
    Evaluation e;
    e.info = parseVersionInfo(fileText);
    const std::optional<VersionParts> remote = parseVersionText(e.info.version);
    if (!remote)
        return e;
    e.remote = *remote;
    e.verdict = remote->number() > ownVersionParts(own).number() ? Evaluation::Verdict::Newer
                                                                  : Evaluation::Verdict::UpToDate;
    return e;
}

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// %XX sequences become their byte; a '%' not followed by two hex digits stays.
std::string percentDecode(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Two characters must follow the '%'. "%41" becomes "A"; "%2F" becomes '/', which
        // localFileName then refuses. "%zz" and a trailing "%4" stay as written.
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = hexValue(s[i + 1]);
            const int lo = hexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// The UTF-8 code point at `at`, which moves past it; nothing (and `at` one byte on) for
// a byte that does not start a valid, shortest-form sequence of a scalar value.
std::optional<char32_t> nextCodePoint(std::string_view s, std::size_t& at)
{
    const auto byte = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    // The lead byte gives the sequence length. Bytes 0x80 to 0xC1 give 0 and are refused: these
    // are continuation bytes and the leads that could only start overlong two-byte forms. Bytes
    // 0xF5 and above also give 0 and are refused.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                             : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || at + length > s.size()) {
        ++at;
        return std::nullopt;
    }
    // The lead keeps only the bits below its length marker: mask 0x1F for two bytes, 0x0F for
    // three, 0x07 for four. For C3 A9 this gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            ++at;
            return std::nullopt;
        }
        cp = (cp << 6) | (byte(at + i) & 0x3F);
    }
    static constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, values above 0x10FFFF and the surrogates D800 to DFFF. For example,
    // E0 80 80 decodes to 0, below the 0x800 a three-byte form needs, so it is refused.
    if (cp < kShortest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++at;
        return std::nullopt;
    }
    at += length;
    return cp;
}

}  // namespace

LocalName localFileName(std::string_view url)
{
    // The path: after "scheme://authority", up to the query or fragment.
    std::string_view path = url;
    if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
        path = url.substr(scheme + 3);
        const std::size_t pathStart = path.find_first_of("/?#");
        path = pathStart == std::string_view::npos ? std::string_view{} : path.substr(pathStart);
    }
    path = path.substr(0, path.find_first_of("?#"));
    const std::size_t slash = path.rfind('/');
    const std::string_view segment = slash == std::string_view::npos ? path : path.substr(slash + 1);

    LocalName result;
    // Decoding comes after the split, so "a%2Fb" stays one segment. It decodes to "a/b", which the
    // check below refuses.
    result.name = percentDecode(segment);
    if (result.name.empty()) {
        result.problem = LocalName::Problem::Empty;
        return result;
    }
    // Covers "." and ".." too.
    bool safe = result.name.front() != '.' && result.name.find_first_of("/\\") == std::string::npos;
    // Every code point must decode and must not be a control or format character. The loop stops
    // at the first one that fails.
    for (std::size_t at = 0; safe && at < result.name.size();) {
        const std::optional<char32_t> cp = nextCodePoint(result.name, at);
        safe = cp && !isControlOrFormat(*cp);
    }
    if (!safe)
        result.problem = LocalName::Problem::Unsafe;
    return result;
}

bool isControlOrFormat(char32_t c)
{
    // Controls, separators and the format characters (general category Cf) of Unicode 15.
    struct Range {
        char32_t first, last;
    };
    static constexpr Range kRanges[] = {
        {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
        {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
        {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},
        {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
        {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
    };
    // The ranges are checked one after another; a code point inside any of them counts.
    for (const Range& r : kRanges)
        if (c >= r.first && c <= r.last)
            return true;
    return false;
}

std::string withoutControls(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    // Each invalid byte becomes one U+FFFD, because nextCodePoint moves only one byte on failure.
    // A valid code point is copied as its original bytes unless it is a control or format
    // character, so ESC followed by "[2J" becomes "[2J".
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t begin = at;
        const std::optional<char32_t> cp = nextCodePoint(utf8, at);
        if (!cp)
            out += "\xEF\xBF\xBD";  // U+FFFD
        else if (!isControlOrFormat(*cp))
            out.append(utf8.substr(begin, at - begin));
    }
    return out;
}

// Codes outside the enum, such as 1 or -13, fall to the unknown-error text.
TextId messageId(int result)
{
    switch (result) {
    case Downloaded: return TextId::UpdateDownloaded;
    case BadUrl: return TextId::UpdateBadUrl;
    case ConnectFailed: return TextId::UpdateConnectFailed;
    case RequestFailed: return TextId::UpdateRequestFailed;
    case NotAccepted: return TextId::UpdateNotAccepted;
    case EmptyUrl: return TextId::UpdateEmptyUrl;
    case EmptyFileName: return TextId::UpdateEmptyFileName;
    case FileFailed: return TextId::UpdateFileFailed;
    case UnsafeFileName: return TextId::UpdateUnsafeFileName;
    case TooLarge: return TextId::UpdateTooLarge;
    case RedirectRefused: return TextId::UpdateRedirectRefused;
    case CutShort: return TextId::UpdateCutShort;
    case Cancelled: return TextId::UpdateCancelled;
    default: return TextId::UpdateUnknownError;
    }
}

}  // namespace qm::update
