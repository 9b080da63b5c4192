/*
 * Exercises IniFile from four sides: reading values out of parsed text, editing text in place with
 * set(), the integer, list and real helpers, and loading and saving real files. Read cases parse
 * text and compare value(section, key) with an optional, where an absent key differs from an empty
 * one. Write cases parse, call set() once and compare the whole of text() byte for byte, so line
 * endings, byte-order marks and untouched lines all count. The file tests share a fixture that
 * gives each test its own empty temporary folder and removes it afterwards.
 */
#include "config/IniFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qm {
namespace {

namespace fs = std::filesystem;

// A file as Windows writes it in "Unicode": the UTF-16LE byte-order mark, then the text.
std::string utf16(std::u16string_view text)
{
    // Each UTF-16 code unit goes out low byte first, so '[' (0x005B) becomes 0x5B then 0x00; a
    // character above U+FFFF is already two surrogate units in the u16string and is written as
    // both.
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

struct ReadCase {
    const char* name;
    std::string text;
    const char* section;
    const char* key;
    // std::nullopt means the lookup must find nothing at all, which the EmptyValue case shows is
    // not the same as an empty string.
    std::optional<std::string> expected;
};

class IniRead : public testing::TestWithParam<ReadCase> {};

TEST_P(IniRead, FindsTheValueTheWindowsProgramWould)
{
    const auto& c = GetParam();
    EXPECT_EQ(IniFile::parse(c.text).value(c.section, c.key), c.expected);
}

// The last argument names each instance after ReadCase::name, so a failure names the case; these
// names must be unique and valid test identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniRead,
    testing::Values(
        ReadCase{"NamesIgnoreCase", "[GlobalParameter]\nDeviceType=X\n", "GLOBALPARAMETER", "devicetype", "X"},
        ReadCase{"BlanksTrimmed", "  [ S ]  \n  K  =  v w  \n", "S", "K", "v w"},
        ReadCase{"QuotesStripped", "[S]\nK=\"a b\"\n", "S", "K", "a b"},
        ReadCase{"UnmatchedQuoteKept", "[S]\nK=\"a\n", "S", "K", "\"a"},
        ReadCase{"FirstSectionWins", "[S]\nK=1\n[S]\nK=2\n", "S", "K", "1"},
        ReadCase{"FirstKeyWins", "[S]\nK=1\nK=2\n", "S", "K", "1"},
        ReadCase{"KeyOfOtherSectionNotSeen", "[A]\nK=1\n[B]\n", "B", "K", std::nullopt},
        ReadCase{"MissingSection", "[A]\nK=1\n", "B", "K", std::nullopt},
        ReadCase{"CommentIgnored", "[S]\n;K=1\nK=2\n", "S", "K", "2"},
        ReadCase{"EmptyValue", "[S]\nK=\n", "S", "K", ""},
        ReadCase{"ValueKeepsEquals", "[S]\nK=a=b\n", "S", "K", "a=b"},
        ReadCase{"CrlfFile", "[S]\r\nK=12\r\nL=3\r\n", "S", "K", "12"},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF[S]\r\nK=7\r\n", "S", "K", "7"},
        ReadCase{"Utf16File", utf16(u"[S]\r\nK=7\r\n"), "S", "K", "7"},
        ReadCase{"NoFinalNewline", "[S]\nK=9", "S", "K", "9"},
        ReadCase{"KeyBeforeAnySection", "K=1\n[S]\n", "S", "K", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct WriteCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

class IniWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(IniWrite, UpdatesInPlaceAndKeepsEverythingElse)
{
    const auto& c = GetParam();
    IniFile ini = IniFile::parse(c.before);
    // The section and key are matched without regard to case, as "s" finding "[S]" shows, but a
    // replaced line takes the key as spelled in set(), and its trailing "; x" is dropped.
    ini.set(c.section, c.key, c.value);
    EXPECT_EQ(ini.text(), c.after);
}

// A new key goes after the section's last entry and before any blank line that ends it; a new
// section gets a blank line in front of it; an empty file starts with CR LF, and otherwise the
// file's own line ending is reused.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWrite,
    testing::Values(
        WriteCase{"ReplaceKeepsCommentsAndForeignKeys", "; mine\n[S]\nA=1\nk=2 ; x\nZ=3\n[T]\nk=9\n", "s", "K", "5",
                  "; mine\n[S]\nA=1\nK=5\nZ=3\n[T]\nk=9\n"},
        WriteCase{"NewKeyAfterLastLineOfSection", "[S]\nA=1\n\n[T]\nB=2\n", "S", "C", "3",
                  "[S]\nA=1\nC=3\n\n[T]\nB=2\n"},
        WriteCase{"NewSectionAtEnd", "[S]\nA=1\n", "T", "B", "2", "[S]\nA=1\n\n[T]\nB=2\n"},
        WriteCase{"EmptyFileGetsCrlf", "", "S", "A", "1", "[S]\r\nA=1\r\n"},
        WriteCase{"CrlfKept", "[S]\r\nA=1\r\n", "S", "B", "2", "[S]\r\nA=1\r\nB=2\r\n"},
        WriteCase{"ByteOrderMarkKept", "\xEF\xBB\xBF[S]\r\nA=1\r\n", "S", "A", "2", "\xEF\xBB\xBF[S]\r\nA=2\r\n"},
        WriteCase{"MissingFinalNewlineKept", "[S]\nA=1", "S", "A", "2", "[S]\nA=2"},
        WriteCase{"Utf16FileStaysUtf16", utf16(u"; \u914D\u7F6E \U0001F600\r\n[S]\r\nA=1\r\n"), "S", "B", "2",
                  utf16(u"; \u914D\u7F6E \U0001F600\r\n[S]\r\nA=1\r\nB=2\r\n")},
        WriteCase{"LineBreakInValueFlattened", "[S]\n", "S", "A", "x\ny", "[S]\nA=x y\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IniValues, IntegersReadLikeTheWindowsProgram)
{
    struct Case {
        const char* text;
        long expected;
    };
    // The fallback 77 comes back only for empty or blank text. Otherwise leading digits are read
    // and the rest ignored, text with no digits gives 0, and anything beyond 32 bits is clamped,
    // so "99999999999" gives 2147483647.
    const Case cases[] = {{"", 77},       {"   ", 77},        {"12", 12},          {"+7", 7},
                          {"-3", -3},     {" 42", 42},        {"12abc", 12},       {"abc", 0},
                          {"-", 0},       {"1 2", 1},         {"99999999999", 2147483647},
                          {"-99999999999", -2147483648L}};
    for (const auto& c : cases)
        EXPECT_EQ(parseIniInt(c.text, 77), c.expected) << '"' << c.text << '"';
}

TEST(IniValues, ListsNeedACommaAndReadEmptyPiecesAsZero)
{
    EXPECT_TRUE(parseIniList("").empty());
    // A lone value with no comma yields no list at all, while "1,,x,4," shows that empty pieces,
    // non-numbers and a trailing comma each become 0.
    EXPECT_TRUE(parseIniList("5").empty());
    EXPECT_EQ(parseIniList("5,6"), (std::vector<long>{5, 6}));
    EXPECT_EQ(parseIniList("1,,x,4,"), (std::vector<long>{1, 0, 0, 4, 0}));
    EXPECT_EQ(formatIniList({1, 65535, 0}), "1,65535,0");
}

TEST(IniValues, RealsUseSixSignificantDigitsWhateverTheLocale)
{
    EXPECT_EQ(formatIniReal(0.95), "0.95");
    // Six significant digits in the manner of %g: 0.123456789 rounds to 0.123457 and 1e-7 switches
    // to exponent form "1e-07".
    EXPECT_EQ(formatIniReal(0.123456789), "0.123457");
    EXPECT_EQ(formatIniReal(0.0), "0");
    EXPECT_EQ(formatIniReal(1e-7), "1e-07");
    EXPECT_DOUBLE_EQ(parseIniReal(" 0.95"), 0.95);
    EXPECT_DOUBLE_EQ(parseIniReal("+0.5x"), 0.5);
    EXPECT_EQ(parseIniReal(""), 0.0);
    EXPECT_EQ(parseIniReal("0,95"), 0.0);  // a decimal comma is not a decimal point here
    EXPECT_EQ(parseIniReal("abc"), 0.0);
    // A value too large for a double reads as 0 rather than as infinity.
    EXPECT_EQ(parseIniReal("1e999"), 0.0);
}

class IniFiles : public testing::Test {
protected:
    void SetUp() override
    {
        // The folder name carries the process id and the test name, so parallel runs and different
        // tests never share a folder; remove_all first clears anything left by an earlier crashed
        // run.
        dir = fs::temp_directory_path() /
              ("qm-ini-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string slurp(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::size_t entries() const
    {
        // Counts the folder's entries, used to check that a save leaves no temporary file beside
        // the target.
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }

    fs::path dir;
};

TEST_F(IniFiles, SaveReplacesTheFileAndLoadReadsItBack)
{
    const auto path = (dir / "a.ini").string();
    // Binary mode keeps the CR LF exactly as written, so the later byte comparison sees the file's
    // real line endings.
    std::ofstream(path, std::ios::binary) << "[OLD]\r\nX=1\r\n";
    IniFile ini;
    std::string error;
    ASSERT_EQ(IniFile::load(path, ini, error), IniFile::LoadResult::Ok);
    ini.set("NEW", "Y", "2");
    ASSERT_TRUE(ini.save(path, error)) << error;
    // The new section follows a blank line and uses the CR LF found in the loaded file.
    EXPECT_EQ(slurp(path), "[OLD]\r\nX=1\r\n\r\n[NEW]\r\nY=2\r\n");
    EXPECT_EQ(entries(), 1u);  // no temporary file left behind

    IniFile again;
    ASSERT_EQ(IniFile::load(path, again, error), IniFile::LoadResult::Ok);
    // get() also ignores case in both section and key.
    EXPECT_EQ(again.get("new", "y"), "2");
}

TEST_F(IniFiles, FailuresAreReportedAndLeaveNoTrace)
{
    IniFile ini;
    std::string error;
    EXPECT_EQ(IniFile::load((dir / "none.ini").string(), ini, error), IniFile::LoadResult::Missing);
    // Loading a folder fails instead of counting as missing, and the message names the path.
    EXPECT_EQ(IniFile::load(dir.string(), ini, error), IniFile::LoadResult::Failed);
    EXPECT_NE(error.find(dir.string()), std::string::npos) << error;

    // One byte over kMaxFileSize is enough to refuse the file.
    std::ofstream((dir / "big.ini").string(), std::ios::binary) << std::string(IniFile::kMaxFileSize + 1, 'x');
    error.clear();
    EXPECT_EQ(IniFile::load((dir / "big.ini").string(), ini, error), IniFile::LoadResult::Failed);
    EXPECT_FALSE(error.empty());
    // Removed so that the final entry count sees only the folder created below.
    fs::remove(dir / "big.ini");

    ini.set("S", "K", "1");
    error.clear();
    // A save into a folder that does not exist fails and explains why.
    EXPECT_FALSE(ini.save((dir / "no-such-folder" / "a.ini").string(), error));
    EXPECT_FALSE(error.empty());

    // The target is a folder: the rename fails, the folder stays, the temporary goes.
    fs::create_directories(dir / "taken.ini");
    error.clear();
    EXPECT_FALSE(ini.save((dir / "taken.ini").string(), error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_directory(dir / "taken.ini"));
    EXPECT_EQ(entries(), 1u);
}

}  // namespace
}  // namespace qm
