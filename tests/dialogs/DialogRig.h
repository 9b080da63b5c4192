#pragma once
// Helpers for the dialogs' tests on the virtual tester: raw page and memory access
// that bypasses the link's copies, and golden transcript comparison.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "EngineHarness.h"
#include "config/Layout.h"

namespace qm::test {

inline Block64 testerPage(Rig& rig, std::uint8_t page)
{
    Block64 bytes{};
    EXPECT_TRUE(rig.channel.ReadPageLocked(page, bytes));
    return bytes;
}

inline void setTesterPage(Rig& rig, std::uint8_t page, const Block64& bytes)
{
    EXPECT_TRUE(rig.channel.WritePageLocked(page, bytes));
}

// Board memory 0x0000..0x00FF as the tester holds it.
inline std::array<std::uint8_t, 256> testerExpandTable(Rig& rig)
{
    std::array<std::uint8_t, 256> table{};
    for (int chunk = 0; chunk < 4; ++chunk) {
        Block64 bytes{};
        std::lock_guard page(rig.channel.pageLock());
        EXPECT_TRUE(rig.channel.ReadMemory(static_cast<std::uint16_t>(64 * chunk), 64, bytes));
        std::copy(bytes.begin(), bytes.end(), table.begin() + 64 * chunk);
    }
    return table;
}

inline void fillTesterExpandTable(Rig& rig, std::uint8_t value)
{
    std::array<std::uint8_t, 64> bytes{};
    bytes.fill(value);
    std::lock_guard page(rig.channel.pageLock());
    for (int chunk = 0; chunk < 4; ++chunk)
        EXPECT_TRUE(rig.channel.WriteMemory(static_cast<std::uint16_t>(64 * chunk), bytes));
}

// Sets page 249 bytes 25 (columns) and 26 (rows) directly.
inline void setTesterGrid(Rig& rig, std::uint8_t rows, std::uint8_t cols)
{
    Block64 page = testerPage(rig, layout::kPageGlobal);
    page[25] = cols;
    page[26] = rows;
    setTesterPage(rig, layout::kPageGlobal, page);
}

inline bool transcriptWrites(const Transcript& t)
{
    for (const std::string& line : t.lines())
        if (line.rfind("Write", 0) == 0 || line.rfind("RestartTester", 0) == 0)
            return true;
    return false;
}

// Compares with a reviewed transcript; QM_UPDATE_TRANSCRIPTS=1 rewrites it instead.
inline void expectTranscript(const Transcript& t, const std::string& name)
{
    const std::string path = std::string(QM_DIALOG_TRANSCRIPTS) + "/" + name + ".txt";
    const std::string got = t.text();
    if (std::getenv("QM_UPDATE_TRANSCRIPTS")) {
        std::ofstream(path) << got;
        return;
    }
    std::ifstream in(path);
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(got, want.str()) << "transcript differs from " << path;
}

}  // namespace qm::test
