// The update check's rules: the version comparison, the downloaded file's name and the
// message of every result. Expected values are written out by hand.
#include <gtest/gtest.h>

#include <string>

#include "update/VersionInfo.h"

namespace qm::update {
namespace {

using Verdict = Evaluation::Verdict;

// Builds a CRLF-separated info text with [VERSION], [INFO] and [URL] sections in which only the
// version value varies, so each comparison case differs in that one field.
std::string infoFile(const std::string& ver)
{
    return "[VERSION]\r\nver=" + ver + "\r\n[INFO]\r\ninfo=Faster\r\n[URL]\r\nurl=http://h/app.exe\r\n";
}

struct CompareCase {
    std::string remote;
    ProgramVersion own;
    Verdict verdict;
    std::uint32_t remoteNumber;  // as compared
};

class VersionComparison : public ::testing::TestWithParam<CompareCase> {};

TEST_P(VersionComparison, FollowsTheFourPartRule)
{
    const CompareCase& c = GetParam();
    const Evaluation e = evaluate(infoFile(c.remote), c.own);
    EXPECT_EQ(e.verdict, c.verdict);
    // A refused version carries no meaningful packed number, so the number is checked only for the
    // other verdicts.
    if (c.verdict != Verdict::BadVersion) {
        EXPECT_EQ(e.remote.number(), c.remoteNumber);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, VersionComparison,
    ::testing::Values(CompareCase{"1.0.0.32", {1, 0, 0, 31}, Verdict::Newer, 0x01000020},
                      CompareCase{"1.0.0.31", {1, 0, 0, 31}, Verdict::UpToDate, 0x0100001F},
                      CompareCase{"1.0.0.30", {1, 0, 0, 31}, Verdict::UpToDate, 0x0100001E},
                      // A missing fourth part reads 0xCC: newer than .31 and than .5.
                      CompareCase{"1.0.1", {1, 0, 0, 31}, Verdict::Newer, 0x010001CC},
                      CompareCase{"1.0.1", {1, 0, 1, 5}, Verdict::Newer, 0x010001CC},
                      // No dot: no piece at all.
                      CompareCase{"2", {1, 0, 0, 31}, Verdict::BadVersion, 0},
                      CompareCase{"", {1, 0, 0, 31}, Verdict::BadVersion, 0},
                      CompareCase{"204.204.204.204", {1, 0, 0, 31}, Verdict::BadVersion, 0},
                      // Parts keep their low 8 bits, on both sides.
                      CompareCase{"1.0.0.256", {1, 0, 0, 31}, Verdict::UpToDate, 0x01000000},
                      CompareCase{"1.0.0.31", {1, 0, 0, 287}, Verdict::UpToDate, 0x0100001F},
                      CompareCase{"1.0.0.32", {1, 0, 0, 287}, Verdict::Newer, 0x01000020},
                      // Pieces are read as integers; an empty piece is 0; a fifth is ignored.
                      CompareCase{" 2 .1x.0.0", {1, 9, 9, 9}, Verdict::Newer, 0x02010000},
                      CompareCase{"1..0.0", {0, 255, 0, 0}, Verdict::Newer, 0x01000000},
                      CompareCase{"1.0.0.31.99", {1, 0, 0, 31}, Verdict::UpToDate, 0x0100001F}));

// Expects section and key names to match without regard to case. Spaces around '=' and surrounding
// double quotes are dropped from values, and a comma inside a value is kept.
TEST(VersionInfo, ReadsTheThreeKeysAndKeepsAtMost509VersionCharacters)
{
    const VersionInfo info = parseVersionInfo("[version]\nVER = 1.0.0.32\n[INFO]\ninfo=Faster, smaller\n"
                                              "[URL]\nurl=\"http://h/a.exe\"\n");
    EXPECT_EQ(info.version, "1.0.0.32");
    EXPECT_EQ(info.info, "Faster, smaller");
    EXPECT_EQ(info.url, "http://h/a.exe");

    // Without a [VERSION] section the version and URL read as empty strings.
    const VersionInfo missing = parseVersionInfo("[OTHER]\nver=1.0.0.1\n");
    EXPECT_EQ(missing.version, "");
    EXPECT_EQ(missing.url, "");
    // An empty version goes the same way as "" in the comparison table and is refused.
    EXPECT_EQ(evaluate("[OTHER]\nver=1.0.0.1\n", {1, 0, 0, 31}).verdict, Verdict::BadVersion);

    // 600 characters: the cut drops the ".9" that would have made it a version.
    const std::string longText = std::string(508, '0') + "1.9";
    // The text is 508 zeros followed by "1.9", 511 characters in all. Cutting it to 509 keeps the
    // zeros and the "1" but loses the dot, and a version with no dot is refused.
    EXPECT_EQ(parseVersionInfo(infoFile(longText)).version.size(), 509u);
    EXPECT_EQ(evaluate(infoFile(longText), {1, 0, 0, 31}).verdict, Verdict::BadVersion);
}

struct NameCase {
    std::string url;
    std::string name;
    LocalName::Problem problem;
    // Makes googletest print only the URL for a failing parameter, instead of a byte dump of the
    // whole struct.
    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.url; }
};

class FileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileName, IsTheLastPathSegmentOrRefused)
{
    const LocalName n = localFileName(GetParam().url);
    EXPECT_EQ(n.problem, GetParam().problem) << GetParam().url;
    // A refused name's text is left unchecked, and only its problem code is compared.
    if (GetParam().problem != LocalName::Problem::Unsafe) {
        EXPECT_EQ(n.name, GetParam().name);
    }
}

using P = LocalName::Problem;
// Query and fragment are dropped before the last '/' is found, so the '/' inside "?x=/etc/passwd"
// never counts. Percent escapes are decoded before the safety check runs: "%2E%2E" becomes ".."
// and "..%2F" puts a '/' back into the name, and both are refused. A '%' not followed by two hex
// digits, as in "100%.exe", stays as it is. Backslashes count as separators to refuse, not as part
// of the name.
INSTANTIATE_TEST_SUITE_P(
    Table, FileName,
    ::testing::Values(NameCase{"http://h/software/app_1.0.0.32.exe", "app_1.0.0.32.exe", P::None},
                      NameCase{"http://h:8080/a/b/setup.exe?x=/etc/passwd#frag", "setup.exe", P::None},
                      NameCase{"http://h/new%20app.exe", "new app.exe", P::None},
                      NameCase{"http://h/100%.exe", "100%.exe", P::None},
                      NameCase{"setup.exe", "setup.exe", P::None},  // no '/': the whole value
                      NameCase{"http://h/dir/", "", P::Empty},
                      NameCase{"http://h", "", P::Empty},
                      NameCase{"http://h/%2E%2E", "", P::Unsafe},
                      NameCase{"http://h/..", "", P::Unsafe},
                      NameCase{"http://h/.", "", P::Unsafe},
                      NameCase{"http://h/x/..%2F..%2Fescape.exe", "", P::Unsafe},
                      NameCase{"http://h/..%5c..%5cescape.exe", "", P::Unsafe},
                      NameCase{"http://h/a\\..\\b.exe", "", P::Unsafe},
                      NameCase{"http://h/evil%0Aname", "", P::Unsafe},
                      NameCase{"http://h/bell%07", "", P::Unsafe},
                      NameCase{"http://h/del%7F", "", P::Unsafe},
                      // Hidden names: a download must not replace .bashrc or .profile.
                      NameCase{"http://h/.bashrc", "", P::Unsafe},
                      NameCase{"http://h/%2Eprofile", "", P::Unsafe},
                      NameCase{"http://h/...", "", P::Unsafe},
                      // Names that would show differently from what is written.
                      NameCase{"http://h/report%E2%80%AEgpj.exe", "", P::Unsafe},  // right-to-left override
                      NameCase{"http://h/a%E2%81%A6b.exe", "", P::Unsafe},         // left-to-right isolate
                      NameCase{"http://h/a%E2%80%8Bb.exe", "", P::Unsafe},         // zero-width space
                      NameCase{"http://h/%EF%BB%BFa.exe", "", P::Unsafe},          // byte-order mark
                      NameCase{"http://h/a%C2%9Bb.exe", "", P::Unsafe},            // C1 control
                      NameCase{"http://h/a%E2%80%A8b.exe", "", P::Unsafe},         // line separator
                      NameCase{"http://h/a%FFb.exe", "", P::Unsafe},               // not UTF-8
                      NameCase{"http://h/%C0%AFa.exe", "", P::Unsafe},             // overlong '/'
                      NameCase{"http://h/a%ED%A0%80.exe", "", P::Unsafe},          // a lone surrogate
                      // Ordinary names in any script stay.
                      NameCase{"http://h/\xE6\x9B\xB4\xE6\x96\xB0\xE7\xA8\x8B\xE5\xBA\x8F_1.0.0.32.exe",
                               "\xE6\x9B\xB4\xE6\x96\xB0\xE7\xA8\x8B\xE5\xBA\x8F_1.0.0.32.exe", P::None},
                      NameCase{"http://h/%E6%9B%B4%E6%96%B0.exe", "\xE6\x9B\xB4\xE6\x96\xB0.exe", P::None},
                      NameCase{"http://h/app.v2.tar.gz", "app.v2.tar.gz", P::None},
                      NameCase{"http://h/caf%C3%A9-%F0%9F%98%80.exe", "caf\xC3\xA9-\xF0\x9F\x98\x80.exe", P::None}));

// Expects each escape or control byte to be removed alone while the printable bytes after it stay.
// That is why "]0;owned" and "[2J" survive once ESC and BEL are gone.
TEST(ServerText, LosesControlAndFormatCharactersOnly)
{
    // Tab, CR and LF are removed like the other control characters. Each byte that does not form
    // valid UTF-8 becomes one U+FFFD, so a two-byte fragment of a three-byte sequence yields two
    // replacement characters.
    const std::pair<std::string, std::string> table[] = {
        {"\x1B]0;owned\x07\x1B[2Jhello", "]0;owned[2Jhello"},
        {"a\tb\r\nc\x7F", "abc"},
        {"\xC2\x9B" "2J", "2J"},                                      // C1 CSI
        {"report\xE2\x80\xAEgpj.exe", "reportgpj.exe"},             // right-to-left override
        {"\xEF\xBB\xBFx\xE2\x80\x8By", "xy"},                    // byte-order mark, zero-width space
        {"\xE6\x9B\xB4\xE6\x96\xB0 caf\xC3\xA9", "\xE6\x9B\xB4\xE6\x96\xB0 caf\xC3\xA9"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},                          // not UTF-8: U+FFFD
        {"\xE6\x9B", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // cut in the middle
    };
    for (const auto& [in, expected] : table)
        EXPECT_EQ(withoutControls(in), expected) << in;
}

// Codes 0 through -7 each have a fixed text, and the table expects that same text in both
// languages. Codes outside the known range, such as -13 and 1, fall back to the unknown-error
// text.
TEST(ResultMessages, EveryCodeHasItsText)
{
    const std::pair<int, const char*> table[] = {
        {0, "下载成功！"},
        {-1, "不正确！"},
        {-2, "建立网络连接失败！"},
        {-3, "向服务器发起GET请求失败！"},
        {-4, "服务器不接受请求！"},
        {-5, "参数一不能为空！"},
        {-6, "参数二不能为空！"},
        {-7, "保存文件时创建或写入文件失败！"},
        {-13, "未知错误！"},
        {1, "未知错误！"},
    };
    for (const auto& [code, message] : table)
        for (Language lang : {Language::Chinese, Language::English})
            EXPECT_EQ(text(lang, messageId(code)), message) << code;
    // The station's own refusals have texts of their own in each language.
    for (int code = -8; code >= -12; --code) {
        EXPECT_NE(messageId(code), TextId::UpdateUnknownError) << code;
        EXPECT_FALSE(text(Language::English, messageId(code)).empty());
        EXPECT_NE(text(Language::English, messageId(code)), text(Language::Chinese, messageId(code)));
    }
}

}  // namespace
}  // namespace qm::update
