// The information dialog's texts: manufacture dates in both languages, firmware and
// program versions, and the version history as written (including its row numbers).
#include <gtest/gtest.h>

#include <string>

#include "dialogs/AboutFormat.h"

namespace qm::dialogs {
namespace {

// Builds a DeviceInfo with only the manufacture date set; the casts narrow the ints, so month 13
// still fits the byte and reaches the formatter unchanged.
DeviceInfo date(int year, int month, int day)
{
    DeviceInfo info;
    info.mfdYear = static_cast<std::uint16_t>(year);
    info.mfdMonth = static_cast<std::uint8_t>(month);
    info.mfdDay = static_cast<std::uint8_t>(day);
    return info;
}

TEST(AboutFormat, DatesAndVersions)
{
    // Each case holds an already formatted string, so every format call runs while the array is
    // built, before any comparison.
    struct Case {
        std::string shown;
        std::string expected;
    };
    const Case cases[] = {
        {formatManufactureDate(date(2019, 3, 5), true), "March 05(th),2019"},
        {formatManufactureDate(date(2019, 3, 5), false), "2019-03-05"},
        {formatManufactureDate(date(2014, 1, 1), true), "January 01(st),2014"},
        {formatManufactureDate(date(2014, 2, 2), true), "February 02(nd),2014"},
        {formatManufactureDate(date(2014, 12, 3), true), "December 03(rd),2014"},
        {formatManufactureDate(date(2014, 5, 4), true), "May 04(th),2014"},
        {formatManufactureDate(date(2014, 9, 22), true), "September 22(th),2014"},
        {formatManufactureDate(date(2014, 9, 21), true), "September 21(th),2014"},
        // Month 0 has an empty name padded to two characters; so has a month above 12.
        {formatManufactureDate(date(2014, 0, 9), true), "   09(th),2014"},
        {formatManufactureDate(date(2014, 13, 9), true), "   09(th),2014"},
        {formatManufactureDate(date(7, 13, 9), false), "0007-13-09"},
        {formatProgramVersion({1, 0, 0, 31}), "1.0.0.31"},
        // Minor and revision show their low 8 bits.
        {formatProgramVersion({300, 257, 300, 287}), "300.1.300.31"},
        {formatFwType(0x12), "1.2"},
        {formatVersion(0x0105), "0.1.0.5"},
    };
    // EXPECT rather than ASSERT, so every mismatching case is reported in one run.
    for (const Case& c : cases)
        EXPECT_EQ(c.shown, c.expected);
}

TEST(AboutFormat, VersionHistoryIsTheWrittenTable)
{
    // The table has 30 rows although its numbers run to 30, because 11 appears twice and 23 is
    // absent.
    const auto rows = versionHistory();
    ASSERT_EQ(rows.size(), 30u);
    std::string numbers;
    for (const HistoryRow& r : rows) {
        numbers += std::string(r[0]) + ' ';
        // Column 6, the bootloader version, is the same in every row.
        EXPECT_EQ(r[6], "V0.0.0.1");
    }
    // The trailing space comes from the separator appended after each number, the last included.
    EXPECT_EQ(numbers, "1 2 3 4 5 6 7 8 9 10 11 11 12 13 14 15 16 17 18 19 20 21 22 24 25 26 27 28 29 30 ");

    const HistoryRow first{"1", "2013.02.12", "NA", "NA", "V0.0.0.6", "Initial release version", "V0.0.0.1",
                           "Initial release version"};
    EXPECT_EQ(rows.front(), first);
    // With 11 doubled, index k holds number k from index 11 up to 22; index 23 already holds 24,
    // so index 22 is the row numbered 22.
    const HistoryRow twentySecond{"22", "2014.09.26", "V1.0.0.22", "Add distributor information", "V0.0.1.5 above",
                                  "recommend V0.0.2.0", "V0.0.0.1", "recommend new version hardware"};
    EXPECT_EQ(rows[22], twentySecond);
    // The last row's final description is empty.
    const HistoryRow last{"30", "2018.01.20", "V1.0.0.30", "Change Zarvolt logo.", "V0.0.1.5 above",
                          "recommend V0.0.2.0", "V0.0.0.1", ""};
    EXPECT_EQ(rows.back(), last);
    // Row 28 repeats the application version of row 27.
    EXPECT_EQ(rows[26][2], "V1.0.0.27");
    // Index 26 is row 27 and index 27 is row 28, by the same shift as above.
    EXPECT_EQ(rows[27][2], "V1.0.0.27");
    // Index 9 is row 10; column 5 is the firmware description.
    EXPECT_EQ(rows[9][5], "Change dummy command");
    // Row 2 has an empty application description.
    EXPECT_EQ(rows[1][3], "");
}

}  // namespace
}  // namespace qm::dialogs
