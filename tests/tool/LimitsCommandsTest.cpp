// qmtool limits on a hand-made record and a virtual tester kept in a state file:
// learn's table holds the hand-worked numbers, too small a selection is refused with its
// size, and apply stores the table's baseline and limits on the tester.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "record/RecordStore.h"
#include "tool/ToolCommand.h"

namespace qm::tool {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int code;
    std::string out, err;
};

ToolRun qmtool(const std::vector<std::string>& argv)
{
    std::ostringstream out, err;
    const int code = runTool(argv, out, err);
    return {code, out.str(), err.str()};
}

// 30 passing units of cell (0,0) with limits 1000..3000; channel 0 reads 1990, 2000 and
// 2010 ten times each: mean 2000, σ = √(2000 / 29) = 8.3045. K = 2: 2000 ± 16.61 ->
// 1983..2017, Cpk = 17 / 24.91 = 0.68; in force: 1000 / 24.91 = 40.14. Every other
// channel reads 1500 + channel.
void writeRecord(const std::string& file, int units)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    record::RecordStore store;
    QString error;
    ASSERT_TRUE(store.open(QString::fromStdString(file), false, error)) << error.toStdString();
    for (int n = 0; n < units; ++n) {
        record::UnitRecord u;
        u.serial = "S" + std::to_string(n);
        u.timeMs = 1796083200000 + n;
        u.host = "test";
        u.rows = u.cols = 1;
        record::CellRecord cell;
        cell.verdict = Verdict::Pass;
        for (int c = 0; c < kChannels; ++c) {
            const auto i = static_cast<std::size_t>(c);
            cell.values[i] = static_cast<std::uint16_t>(1500 + c);
            cell.lower[i] = 1000;
            cell.upper[i] = 3000;
        }
        cell.values[0] = static_cast<std::uint16_t>(1990 + 10 * (n % 3));
        u.cells.push_back(cell);
        ASSERT_TRUE(store.store(u, error)) << error.toStdString();
    }
}

class LimitsCommands : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("qm-limits-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string file(const std::string& name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

TEST_F(LimitsCommands, LearnWritesTheHandWorkedTableAndApplyStoresIt)
{
    writeRecord(file("good.sqlite"), 30);
    const ToolRun learn = qmtool({"limits", "learn", "--db", file("good.sqlite"), "--k", "2", "--csv"});
    ASSERT_EQ(learn.code, 0) << learn.err;
    EXPECT_NE(learn.out.find("\n0,0,0,30,2000.00,8.30,1990,2010,1000,3000,40.14,2000,1983,2017,0.68\n"),
              std::string::npos)
        << learn.out;
    std::ofstream(file("limits.csv")) << learn.out;

    const ToolRun refused = qmtool({"limits", "learn", "--db", file("good.sqlite"), "--min-units", "31"});
    EXPECT_EQ(refused.code, kExitFailure);
    EXPECT_NE(refused.err.find("holds 30 passing first tests; at least 31"), std::string::npos) << refused.err;

    const std::string device = "sim:single,state=" + file("tester.state");
    const ToolRun apply = qmtool({"--device", device, "limits", "apply", "--from", file("limits.csv"), "--cell", "0,0"});
    ASSERT_EQ(apply.code, 0) << apply.err;
    EXPECT_NE(apply.out.find("cell 0,0: baseline and limits of 32 channels stored"), std::string::npos) << apply.out;
    // Pages 250 / 251 / 252 begin with channel 0: 2000 = d007, 2017 = e107, 1983 = bf07 (low byte first).
    for (const auto& [page, bytes] : {std::pair{"250", "d007"}, {"251", "e107"}, {"252", "bf07"}}) {
        const ToolRun read = qmtool({"--device", device, "read-page", page});
        ASSERT_EQ(read.code, 0) << read.err;
        EXPECT_EQ(read.out.rfind(bytes, 0), 0u) << page << ": " << read.out.substr(0, 40);
    }
}

}  // namespace
}  // namespace qm::tool
