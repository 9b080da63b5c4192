// The raw-data file both ways, against hand-written lines.
#include <gtest/gtest.h>

#include "config/RawDataFile.h"

namespace qm {
namespace {

// 32 values a, a+1, ..., a+31 as the file spells them.
std::string valueFields(int a)
{
    std::string s;
    for (int c = 0; c < 32; ++c)
        s += (c ? "," : "") + std::to_string(a + c);
    return s;
}

RawDataRow row(int label, bool checked, int a)
{
    RawDataRow r;
    r.label = label;
    r.checked = checked;
    for (int c = 0; c < 32; ++c)
        r.values[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(a + c);
    return r;
}

TEST(RawDataFile, SavesPositionsFlagsAndValuesWithCrLf)
{
    // Three rows labelled 2, 1, 0 from the top; the middle one unchecked.
    const std::string bytes = formatRawData({row(2, true, 1200), row(1, false, 65504), row(0, true, 0)});
    EXPECT_EQ(bytes, "0,1," + valueFields(1200) + "\r\n" +
                     "1,0," + valueFields(65504) + "\r\n" +
                     "2,1," + valueFields(0) + "\r\n");
    EXPECT_EQ(formatRawData({}), "");
}

TEST(RawDataFile, LoadPutsEveryLineOnTopSoRowsComeBackReversed)
{
    const std::string file = "0,1," + valueFields(1200) + "\r\n" +
                             "1,0," + valueFields(65504) + "\r\n" +
                             "2,1," + valueFields(0) + "\r\n";
    const RawDataLoad load = parseRawData(file);
    EXPECT_TRUE(load.badLines.empty());
    // Labels read 2, 1, 0 from the top; the values are in reverse order, each row's
    // flag staying with its values.
    const std::vector<RawDataRow> expected{row(2, true, 0), row(1, false, 65504), row(0, true, 1200)};
    EXPECT_EQ(load.rows, expected);
}

struct BadCase {
    const char* name;
    std::string line;
};

class RawDataBadLine : public ::testing::TestWithParam<BadCase> {};

// A bad line among good ones: the good lines load, the bad one is named by number.
TEST_P(RawDataBadLine, GoodLinesLoadBadLineIsNamed)
{
    const std::string file = "0,1," + valueFields(100) + "\r\n" + GetParam().line + "\r\n" +
                             "2,0," + valueFields(300);  // last line without its CR LF
    const RawDataLoad load = parseRawData(file);
    EXPECT_EQ(load.badLines, std::vector<int>{2});
    const std::vector<RawDataRow> expected{row(2, false, 300), row(0, true, 100)};
    EXPECT_EQ(load.rows, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RawDataBadLine,
    ::testing::Values(BadCase{"empty", ""},
                      BadCase{"no_comma", "12345"},
                      BadCase{"33_fields", "1,1," + valueFields(100).substr(0, valueFields(100).rfind(','))},
                      BadCase{"35_fields", "1,1," + valueFields(100) + ",7"},
                      BadCase{"trailing_comma", "1,1," + valueFields(100) + ","},
                      BadCase{"letters", "1,1,abc," + valueFields(100).substr(4)},
                      BadCase{"negative", "1,1,-5," + valueFields(100).substr(4)},
                      BadCase{"above_16_bits", "1,1,65536," + valueFields(100).substr(4)},
                      BadCase{"longer_than_254", "1,1," + std::string(200, ' ') + valueFields(100)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RawDataFile, LineOf254CharactersStillLoads)
{
    std::string line = "0,1," + valueFields(60000);
    line.insert(4, std::string(254 - line.size(), ' '));  // blanks before the first value
    ASSERT_EQ(line.size(), 254u);
    const RawDataLoad load = parseRawData(line + "\r\n");
    EXPECT_TRUE(load.badLines.empty());
    ASSERT_EQ(load.rows.size(), 1u);
    EXPECT_EQ(load.rows[0], row(0, true, 60000));
}

TEST(RawDataFile, NamesAndLineLists)
{
    EXPECT_EQ(rawDataFileName(1, 2), "rawdata/rawdata_1_2.csv");
    EXPECT_EQ(formatLineNumbers({3, 7, 12}), "3, 7, 12");
    EXPECT_EQ(formatLineNumbers({1, 2, 3, 4}, 2), "1, 2, ...");
    EXPECT_TRUE(parseRawData("").rows.empty());
}

}  // namespace
}  // namespace qm
