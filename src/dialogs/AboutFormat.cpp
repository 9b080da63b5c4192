/*
 * Turns a device's manufacture date and the program's version into the strings the information
 * dialog shows, and holds the version history as a constant table. The date follows the interface
 * language: a month name with an ordinal day in English, otherwise a numeric year-month-day. The
 * version keeps only the low byte of two of its four parts. The history is handed out as a span
 * over a static array, so callers read the rows in place and they stay valid for the whole run.
 */
#include "dialogs/AboutFormat.h"

#include <cstdio>

namespace qm::dialogs {
namespace {

// Index 0 is the name of month 0 (none).
constexpr std::array<const char*, 13> kMonths{"",     "January", "February", "March",     "April",   "May",     "June",
                                              "July", "August",  "September", "October", "November", "December"};

// Only days 1, 2 and 3 get their own suffix; day 0, 4 or 31 falls to "th".
const char* ordinalSuffix(int day)
{
    switch (day) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
    }
}

// These cells repeat across many rows; the table's string_views all point at these three literals.
constexpr std::string_view kBoot = "V0.0.0.1";
constexpr std::string_view kRecommend = "recommend V0.0.2.0";
constexpr std::string_view kAbove = "V0.0.1.5 above";

// The history as it was written, row numbers included (11 twice, no 23).
constexpr std::array<HistoryRow, 30> kHistory{{
    {"1", "2013.02.12", "NA", "NA", "V0.0.0.6", "Initial release version", kBoot, "Initial release version"},
    {"2", "2013.02.14", "V1.0.0.1", "", "V0.0.0.7", "", kBoot, ""},
    {"3", "2013.02.15", "V1.0.0.2", "Increased stability", "V0.0.0.7", "", kBoot, ""},
    {"4", "2013.02.16", "V1.0.0.3", "Add Save and Load menu", "V0.0.0.7", "", kBoot, ""},
    {"5", "2013.03.15", "V1.0.0.4", "Add camera dialog", "V0.0.0.7", "", kBoot, ""},
    {"6", "2013.03.17", "V1.0.0.5", "Fixed sampling error correction problem when use expand board", "V0.0.0.7", "",
     kBoot, ""},
    {"7", "2013.06.05", "V1.0.0.6", "Increased sampling rate and fixed X bug :)", "V0.0.0.7", "", kBoot, ""},
    {"8", "2013.07.24", "V1.0.0.7", "Fix X bug :)", "V0.0.0.8", "", kBoot, ""},
    {"9", "2013.09.07", "V1.0.0.8",
     "Add a new function for space button to clear excess indication quickly,changed color,Fixed PASS indicates.",
     "V0.0.0.9", "", kBoot, ""},
    {"10", "2013.10.29", "V1.0.0.9", "Fix application crash,supported auto-restart function.", "V0.0.1.3",
     "Change dummy command", kBoot, ""},
    {"11", "2013.11.04", "V1.0.0.10", "Add Pearson's Correlation parameter", "V0.0.1.3", "", kBoot, ""},
    {"11", "2013.11.26", "V1.0.0.11", "English version", "V0.0.1.3", "", kBoot, ""},
    {"12", "2013.12.07", "V1.0.0.12", "Add informations", "V0.0.1.3", "", kBoot, ""},
    {"13", "2013.12.08", "V1.0.0.13",
     "Fixed the bug that expansion board settings are not correct caused auto restart situation can not enter the "
     "expansion board setting dialog.",
     "V0.0.1.3", "", kBoot, ""},
    {"14", "2013.12.14", "V1.0.0.14", "Add Chinese/English menu switch", "V0.0.1.3", "", kBoot, ""},
    {"15", "2014.01.04", "V1.0.0.15", "Add Copyright certificate Image", "V0.0.1.3", "", kBoot, ""},
    {"16", "2014.01.19", "V1.0.0.16", "Remove bugs", "V0.0.1.3", "", kBoot, ""},
    {"17", "2014.02.07", "V1.0.0.17", "Modify UI", "V0.0.1.3", "", kBoot, ""},
    {"18", "2014.03.15", "V1.0.0.18", "Fixed LED status error", "V0.0.1.3", "", kBoot, ""},
    {"19", "2014.06.11", "V1.0.0.19", "Fixed bugs", "V0.0.1.5", "", kBoot, ""},
    {"20", "2014.07.24", "V1.0.0.20", "Changed bar style", "V0.0.1.5", kRecommend, kBoot, ""},
    {"21", "2014.09.08", "V1.0.0.21", "Modify the distributor information", "V0.0.1.5", kRecommend, kBoot, ""},
    {"22", "2014.09.26", "V1.0.0.22", "Add distributor information", kAbove, kRecommend, kBoot,
     "recommend new version hardware"},
    {"24", "2015.12.06", "V1.0.0.24", "Add distributer", kAbove, kRecommend, kBoot, ""},
    {"25", "2015.12.30", "V1.0.0.25", "Change the filename of rawdata", kAbove, kRecommend, kBoot, ""},
    {"26", "2015.12.31", "V1.0.0.26", "Add single channel threshold setting", kAbove, kRecommend, kBoot, ""},
    {"27", "2016.01.18", "V1.0.0.27", "Add user define channel order", kAbove, kRecommend, kBoot, ""},
    {"28", "2016.01.18", "V1.0.0.27", "Modify menu.", kAbove, kRecommend, kBoot, ""},
    {"29", "2018.01.20", "V1.0.0.29", "Add GPIO output.", kAbove, kRecommend, kBoot, ""},
    {"30", "2018.01.20", "V1.0.0.30", "Change Zarvolt logo.", kAbove, kRecommend, kBoot, ""},
}};

}  // namespace

std::string formatManufactureDate(const DeviceInfo& info, bool english)
{
    // 64 bytes hold the longest form here; snprintf would cut anything longer rather than overrun.
    char text[64];
    if (english) {
        // Month 0 finds the empty entry at index 0, and a month of 13 or more is never used as an
        // index and gets "" instead.
        const char* month = info.mfdMonth < kMonths.size() ? kMonths[info.mfdMonth] : "";
        // Month 3, day 2, year 7 gives "March 02(nd),0007"; "%2s" pads a shorter name, so an
        // unknown month becomes two spaces.
        std::snprintf(text, sizeof text, "%2s %02d(%s),%04d", month, info.mfdDay, ordinalSuffix(info.mfdDay),
                      info.mfdYear);
    } else {
        // The same values give "0007-03-02"; the month is printed as a number and is not checked
        // here.
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", info.mfdYear, info.mfdMonth, info.mfdDay);
    }
    return text;
}

std::string formatProgramVersion(const ProgramVersion& v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", v.major, v.minor & 0xFF, v.build, v.revision & 0xFF);
    return text;
}

std::span<const HistoryRow> versionHistory()
{
    // The span refers to the static array itself.
    return kHistory;
}

}  // namespace qm::dialogs
