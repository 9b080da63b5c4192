/*
 * Tests saveOldFormat, which reads a tester's configuration over the channel and writes it to an
 * INI file under GLOBAL keys and per-cell PAGEnn sections, reporting progress through a callback.
 * The first test checks each cell's section against both the raw board-memory bytes and the
 * decoded parameters and values. The second test checks a grid with no cells.
 */
#include "engine/ProfileTransfer.h"

#include <gtest/gtest.h>

#include <vector>

#include "ProfileTestSupport.h"
#include "config/IniFile.h"

namespace qm {
namespace {

using test::SimTester;
using test::TempDir;

IniFile saved(const std::string& path)
{
    // A load failure is reported through EXPECT with the error text, and whatever the IniFile
    // holds is still returned.
    IniFile ini;
    std::string error;
    EXPECT_EQ(IniFile::load(path, ini, error), IniFile::LoadResult::Ok) << error;
    return ini;
}

TEST(OldFormat, WritesEveryCellUnderItsTwoDigitNames)
{
    TempDir dir;
    auto cfg = test::randomConfig(sim::Model::Multi, 2, 6, 11);
    // Parameter records whose fields all differ: view range 0x0FA0 / 0x03E8, mode 2,
    // percentage 0x0B0A, upper offset 0x0D0C, lower offset 0x0F0E (and +1 in cell 10).
    for (int cell : {0, 10}) {
        const std::uint8_t fields[] = {0xA0, 0x0F, 0xE8, 0x03, 2, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
        for (std::size_t i = 0; i < std::size(fields); ++i)
            cfg.memory[layout::memory::boardBlock(cell) + 0xE0 + 4 + i] = static_cast<std::uint8_t>(fields[i] + (cell ? 1 : 0));
    }
    SimTester t(cfg);
    std::vector<int> steps;
    // The {2, 6} argument becomes ROW=2 and COL=6, and the following 1 becomes FPCTEST, as the
    // GLOBAL checks below show. 2 × 6 cells give the total of 12.
    const auto r = saveOldFormat(t.channel, dir.file("old.ini"), {2, 6}, 1, Language::English,
                                 [&](int done, int total) {
                                     EXPECT_EQ(total, 12);
                                     steps.push_back(done);
                                 });
    ASSERT_TRUE(r.ok) << r.message;
    // Progress starts at 0 and rises by one per cell up to the total.
    EXPECT_EQ(steps, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));

    const IniFile ini = saved(dir.file("old.ini"));
    EXPECT_EQ(ini.get("GLOBAL", "FPCTEST"), "1");
    EXPECT_EQ(ini.get("GLOBAL", "COL"), "6");
    EXPECT_EQ(ini.get("GLOBAL", "ROW"), "2");
    for (int cell : {0, 10}) {
        // Cell numbers are written with two digits, so cell 0 is PAGE00 and cell 10 is PAGE10.
        const std::string p = cell ? "PAGE10" : "PAGE00";
        const std::size_t block = layout::memory::boardBlock(cell);
        const auto params = decodeBoardParameters(std::span(cfg.memory).subspan(block + 0xE0, 23));
        // The same fields read by hand from the record's bytes (u16 little-endian).
        const auto recordU16 = [&](int at) {
            const std::size_t a = block + 0xE0 + static_cast<std::size_t>(at);
            return std::to_string(cfg.memory[a] | cfg.memory[a + 1] << 8);
        };
        EXPECT_EQ(ini.get(p + "_OFFSET", p + "_OFFSETTYPE"), std::to_string(cfg.memory[block + 0xE0 + 8]));
        EXPECT_EQ(ini.get(p + "_OFFSET", p + "_PERCENTAGE"), recordU16(9));
        EXPECT_EQ(ini.get(p + "_OFFSET", p + "_OFFSETUPPER"), recordU16(11));
        EXPECT_EQ(ini.get(p + "_OFFSET", p + "_OFFSETLOWER"), recordU16(13));
        // MAX is read from the _DATARANG section and MIN from _DATARANGE. A later check requires
        // MIN to be absent from _DATARANG, so the two section names must stay distinct.
        EXPECT_EQ(ini.get(p + "_DATARANG", "MAX"), recordU16(4));
        EXPECT_EQ(ini.get(p + "_DATARANGE", "MIN"), recordU16(6));
        // Channel 31's reference value is the two bytes at block + 62, since 32 little-endian
        // values fill 64 bytes.
        EXPECT_EQ(ini.get(p + "_REFDATA", "CH31"),
                  std::to_string(cfg.memory[block + 62] | cfg.memory[block + 63] << 8));
        const auto values = [&](int offset) { return decodeValues(std::span(cfg.memory).subspan(block + offset, 64)); };
        // The same keys are checked again against decodeBoardParameters, so the raw layout and the
        // decoder must agree.
        EXPECT_EQ(ini.get(p + "_OFFSET", p + "_OFFSETTYPE"), std::to_string(params.offsetType));
        EXPECT_EQ(ini.get(p + "_OFFSET", p + "_PERCENTAGE"), std::to_string(params.percentage));
        EXPECT_EQ(ini.get(p + "_OFFSET", p + "_OFFSETUPPER"), std::to_string(params.offsetUpper));
        EXPECT_EQ(ini.get(p + "_OFFSET", p + "_OFFSETLOWER"), std::to_string(params.offsetLower));
        EXPECT_EQ(ini.get(p + "_DATARANG", "MAX"), std::to_string(params.viewMax));
        EXPECT_EQ(ini.get(p + "_DATARANGE", "MIN"), std::to_string(params.viewMin));
        EXPECT_FALSE(ini.value(p + "_DATARANG", "MIN").has_value());
        for (int ch : {0, 31}) {
            const std::string key = ch ? "CH31" : "CH00";
            const auto i = static_cast<std::size_t>(ch);
            // Reference data and the high and low thresholds start at 0x00, 0x40 and 0x80 in the
            // block, and the mask at 0xC0 holds one byte per channel.
            EXPECT_EQ(ini.get(p + "_REFDATA", key), std::to_string(values(0x00)[i]));
            EXPECT_EQ(ini.get(p + "_THRESHOLDHIGH", key), std::to_string(values(0x40)[i]));
            EXPECT_EQ(ini.get(p + "_THRESHOLDLOW", key), std::to_string(values(0x80)[i]));
            EXPECT_EQ(ini.get(p + "_MASK", key), std::to_string(cfg.memory[block + 0xC0 + i]));
        }
    }
    // The 12 cells run from 00 to 11, so no PAGE12 section is written.
    EXPECT_FALSE(ini.hasSection("PAGE12_OFFSET"));
}

TEST(OldFormat, AnEmptyGridWritesOnlyTheGlobalKeys)
{
    TempDir dir;
    SimTester t(test::factoryConfig(sim::Model::Single));
    std::vector<std::pair<int, int>> steps;
    const auto r = saveOldFormat(t.channel, dir.file("old.ini"), {0, 4}, 0, Language::English,
                                 [&](int done, int total) { steps.emplace_back(done, total); });
    ASSERT_TRUE(r.ok) << r.message;
    // With no rows there are no cells, so progress is reported once, as 0 of 0.
    EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{0, 0}}));
    // The file holds only the GLOBAL section, with CRLF line ends and the keys in the order
    // FPCTEST, COL, ROW.
    EXPECT_EQ(TempDir::read(dir.file("old.ini")), "[GLOBAL]\r\nFPCTEST=0\r\nCOL=4\r\nROW=0\r\n");
}

}  // namespace
}  // namespace qm
