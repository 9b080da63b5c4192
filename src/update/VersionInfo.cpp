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
    if (text.find('.') != std::string_view::npos) {
        std::size_t part = 0;
        std::size_t begin = 0;
        while (part < v.parts.size()) {
            const std::size_t dot = text.find('.', begin);
            const std::string_view piece = text.substr(begin, dot == std::string_view::npos ? text.npos : dot - begin);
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
    return VersionParts{{static_cast<std::uint8_t>(version.major), static_cast<std::uint8_t>(version.minor),
                         static_cast<std::uint8_t>(version.build), static_cast<std::uint8_t>(version.revision)}};
}

VersionInfo parseVersionInfo(std::string_view fileText)
{
    const IniFile ini = IniFile::parse(fileText);
    VersionInfo info;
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
    result.name = percentDecode(segment);
    if (result.name.empty()) {
        result.problem = LocalName::Problem::Empty;
        return result;
    }
    if (result.name == "." || result.name == "..")
        result.problem = LocalName::Problem::Unsafe;
    for (char c : result.name) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || b < 0x20 || b == 0x7F)
            result.problem = LocalName::Problem::Unsafe;
    }
    return result;
}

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
