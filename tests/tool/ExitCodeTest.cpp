// qmtool's exit codes, one table over every command: 2 for a wrong command line (found
// before anything is done, one line on stderr), 1 for a command that ran and failed
// (its last line on stderr says why). A new command gets its rows here; the last test says which command has none.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "tool/ToolCommand.h"

namespace qm::tool {
namespace {

namespace fs = std::filesystem;

// One qmtool command line, the exit code runTool must return, and text that must appear in the
// last stderr line.
struct Row {
    std::vector<std::string> argv;
    int code;
    std::string says;  // a piece of the line on stderr
};

// The socket lies in a folder that does not exist, so connecting fails and each command reaches
// its failure path with the "no tester" message.
const std::string kNoTester = "socket:/nonexistent-qm-folder/t.sock";

class ExitCodes : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the folder name keeps concurrent runs of the test binary from sharing
        // files.
        dir_ = fs::temp_directory_path() / ("qm-tool-exit-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // plain.txt is a regular file given where a socket, record database or baseline source is
        // expected.
        std::ofstream(file("plain.txt")) << "not a socket";
        std::ofstream(file("readonly.txt")) << "keep";
        // readonly.txt gets only read permissions, so the save rows aimed at it fail with
        // "read-only". The first test then checks that its content is still "keep".
        fs::permissions(file("readonly.txt"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        // folder.ini is a directory with a file-like name, so load-profile cannot read it as a
        // profile.
        fs::create_directories(file("folder.ini"));
    }
    // remove_all also removes anything the commands created inside the folder.
    void TearDown() override { fs::remove_all(dir_); }
    std::string file(const std::string& name) const { return (dir_ / name).string(); }

    // The table is built afresh on each call. Both the exit-code test and the coverage test walk
    // the same rows.
    std::vector<Row> rows() const
    {
        // hex has 128 characters. hex.substr(2) leaves 126, which matches "got 126". "zz" +
        // hex.substr(2) keeps 128 characters but makes character 1 invalid.
        const std::string hex(128, '0');
        // Usage rows need no device because the command line is checked before connecting. Failure
        // rows reach a real step through kNoTester or the "sim" virtual testers. For coverage, the
        // first word that does not start with '-', has no ':' and is not "sim" or "bogus" counts
        // as a row's command, so any other device word placed before the command would be
        // miscounted.
        return {
            // The program itself.
            {{}, kExitUsage, "2 wrong command line"},  // the help, on stderr
            {{"--device"}, kExitUsage, "needs a URI"},
            {{"--bogus", "info"}, kExitUsage, "unknown option"},
            {{"frobnicate"}, kExitUsage, "unknown command"},
            {{"--device", "bogus", "info"}, kExitFailure, "unknown device"},

            {{"list", "extra"}, kExitUsage, "no arguments"},
            {{"--device", kNoTester, "list"}, kExitFailure, "no tester"},

            {{"read-page"}, kExitUsage, "usage: qmtool read-page"},
            {{"read-page", "248"}, kExitUsage, "249 to 255"},
            {{"read-page", "25x"}, kExitUsage, "249 to 255"},
            {{"--device", kNoTester, "read-page", "249"}, kExitFailure, "no tester"},

            {{"write-page", "250"}, kExitUsage, "usage: qmtool write-page"},
            {{"write-page", "300", hex}, kExitUsage, "249 to 255"},
            {{"write-page", "250", hex.substr(2)}, kExitUsage, "got 126"},
            {{"write-page", "250", "zz" + hex.substr(2)}, kExitUsage, "character 1 is not"},
            {{"--device", kNoTester, "write-page", "250", hex}, kExitFailure, "no tester"},

            {{"raw", "--count", "0"}, kExitUsage, "1 to 1000000"},
            {{"raw", "--count"}, kExitUsage, "usage: qmtool raw"},
            {{"--device", kNoTester, "raw"}, kExitFailure, "no tester"},

            {{"serve-sim"}, kExitUsage, "missing the socket PATH"},
            {{"serve-sim", file("t.sock"), "--model", "huge"}, kExitUsage, "huge"},
            {{"serve-sim", file("t.sock"), "--bogus"}, kExitUsage, "unknown option"},
            {{"serve-sim", file("plain.txt")}, kExitFailure, "not a socket"},

            {{"info", "extra"}, kExitUsage, "no arguments"},
            {{"--device", kNoTester, "info"}, kExitFailure, "no tester"},

            {{"save-profile"}, kExitUsage, "one FILE"},
            {{"--device", kNoTester, "save-profile", file("a.ini")}, kExitFailure, "no tester"},
            {{"--device", "sim", "save-profile", file("no-folder/a.ini")}, kExitFailure, "no-folder"},

            {{"load-profile", "a.ini", "b.ini"}, kExitUsage, "one FILE"},
            {{"--device", "sim", "load-profile", file("missing.ini")}, kExitFailure, "qmtool: "},
            {{"--device", "sim", "load-profile", file("folder.ini")}, kExitFailure, "qmtool: "},
            {{"--device", "sim", "save-profile", file("readonly.txt")}, kExitFailure, "read-only"},
            {{"--device", "sim", "save-old-format", file("readonly.txt")}, kExitFailure, "read-only"},

            {{"save-old-format"}, kExitUsage, "one FILE"},
            {{"--device", kNoTester, "save-old-format", file("a.ini")}, kExitFailure, "no tester"},

            {{"monitor", "--seconds", "-1"}, kExitUsage, "positive number"},
            {{"monitor", "--verbose"}, kExitUsage, "--verbose"},
            {{"--device", kNoTester, "monitor", "--seconds", "1"}, kExitFailure, "no tester"},

            {{"one-key", "now"}, kExitUsage, "no arguments"},
            {{"--device", kNoTester, "one-key"}, kExitFailure, "no tester"},

            {{"expand"}, kExitUsage, "expand takes"},
            {{"expand", "set-grid", "2", "x"}, kExitUsage, "two whole numbers"},
            {{"--device", "sim:multi", "expand", "set-grid", "9", "1"}, kExitFailure, "Nothing was written"},
            {{"--device", kNoTester, "expand", "show"}, kExitFailure, "no tester"},

            {{"delay", "on"}, kExitUsage, "delay takes"},
            {{"--device", kNoTester, "delay"}, kExitFailure, "no tester"},

            {{"switch", "9"}, kExitUsage, "2 to 8"},
            {{"--device", kNoTester, "switch", "3"}, kExitFailure, "no tester"},
            {{"record-log"}, kExitUsage, "say stats, export, fail-map, outbox or report"},
            {{"record-log", "export"}, kExitUsage, "--csv or --json"},
            {{"record-log", "stats", "--since", "monday"}, kExitUsage, "is not a time"},
            {{"record-log", "--file"}, kExitUsage, "needs a FILE"},
            {{"record-log", "report"}, kExitUsage, "report needs --html FILE"},
            {{"record-log", "report", "--html", file("r.html"), "--lang", "fr"}, kExitUsage, "en or zh"},
            {{"record-log", "stats", "--html", file("r.html")}, kExitUsage, "belong to report"},
            {{"record-log", "--file", file("missing.sqlite"), "report", "--html", file("r.html")}, kExitFailure, "does not exist"},
            {{"record-log", "--file", file("missing.sqlite"), "stats"}, kExitFailure, "does not exist"},
            {{"record-log", "--file", file("plain.txt"), "fail-map"}, kExitFailure, "plain.txt"},
            {{"record", "--rows", "3"}, kExitUsage, "usage: qmtool record"},
            {{"record", "--cell", "0,8", "--rows", "3"}, kExitUsage, "ROW,COL from 0 to 7"},
            {{"record", "--cell", "0,0", "--rows", "3", "--rows", "4"}, kExitUsage, "given twice"},
            {{"--device", kNoTester, "record", "--cell", "0,0", "--rows", "3"}, kExitFailure, "no tester"},
            {{"--device", "sim", "record", "--cell", "0,0", "--rows", "1", "--out", file("no-folder/r.csv")},
             kExitFailure, "no-folder"},
            {{"--device", "sim", "record", "--cell", "0,0", "--rows", "1", "--out", file("readonly.txt")},
             kExitFailure, "read-only"},

            {{"baseline", "--cell", "0,0", "--rows", "2"}, kExitUsage, "usage: qmtool baseline"},
            {{"baseline", "--cell", "0,0", "--from", "a", "--rows", "2", "--percentage", "5"}, kExitUsage,
             "exclude each other"},
            {{"baseline", "--cell", "0,0", "--rows", "2", "--offsets", "5"}, kExitUsage, "LOW,HIGH"},
            {{"--device", kNoTester, "baseline", "--cell", "0,0", "--rows", "2", "--percentage", "5"}, kExitFailure,
             "no tester"},
            {{"--device", "sim", "baseline", "--cell", "0,0", "--from", file("plain.txt"), "--percentage", "5"},
             kExitFailure, "lines 1"},
            {{"limits"}, kExitUsage, "say learn or apply"},
            {{"limits", "learn"}, kExitUsage, "needs --db"},
            {{"limits", "learn", "--db", "x", "--k", "0"}, kExitUsage, "--k takes"},
            {{"limits", "apply", "--from", "a", "--db", "b"}, kExitUsage, "either --from"},
            {{"limits", "apply", "--from", "a", "--k", "3"}, kExitUsage, "go with --db"},
            {{"limits", "learn", "--db", file("missing.sqlite")}, kExitFailure, "missing.sqlite"},
            {{"--device", "sim", "limits", "apply", "--from", file("plain.txt")}, kExitFailure, "nothing was written"},
            {{"produce"}, kExitUsage, "produce needs --record"},
            {{"produce", "--record", file("p.sqlite"), "--speed", "2"}, kExitUsage, "unknown or incomplete argument"},
            {{"produce", "--record", file("p.sqlite"), "--serials", file("no-such-serials.txt")}, kExitFailure,
             "cannot be read"},
            {{"check-update", "--url"}, kExitUsage, "usage: qmtool check-update"},
            {{"check-update", "--bogus"}, kExitUsage, "unknown argument"},
            {{"check-update", "--url", "ftp://127.0.0.1/x.ini"}, kExitFailure, "不正确！"},
        };
    }

    // The per-process scratch folder made in SetUp.
    fs::path dir_;
};

// Runs every row through runTool in-process, with separate stdout and stderr streams.
TEST_F(ExitCodes, UsageErrorsExitTwoAndFailuresOneWithOneLine)
{
    for (const Row& row : rows()) {
        std::string line;
        // Rebuilds the command line only for the trace, so a failing row is reported with its
        // words.
        for (const auto& word : row.argv)
            line += word + " ";
        SCOPED_TRACE("qmtool " + line);
        std::ostringstream out, err;
        EXPECT_EQ(runTool(row.argv, out, err), row.code) << err.str();
        const std::string said = err.str();
        // The error is the last line (the engine commands tell their progress before it);
        // a usage error comes before anything is done, so it is the only line.
        const auto lastLine = said.rfind('\n', said.size() - 2);
        // Because the search starts at lastLine, `says` must appear in the last line, not in
        // earlier progress output.
        EXPECT_NE(said.find(row.says, lastLine == std::string::npos ? 0 : lastLine), std::string::npos) << said;
        // Only an empty argv prints the multi-line help to stderr. Every other usage error must be
        // exactly one newline-terminated line.
        if (row.code == kExitUsage && !row.argv.empty()) {  // without a command the help goes to stderr
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        }
    }
    // Checked once after all rows, covering the save-profile, save-old-format and record --out
    // rows that target readonly.txt.
    std::ifstream kept(file("readonly.txt"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");  // no save went through
}

TEST_F(ExitCodes, HelpSaysTheConventionAndExitsZero)
{
    std::ostringstream out, err;
    // --help is not an error: the help goes to stdout, names both exit codes and leaves stderr
    // empty.
    EXPECT_EQ(runTool({"--help"}, out, err), 0);
    EXPECT_NE(out.str().find("1 failed"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("2 wrong command line"), std::string::npos) << out.str();
    EXPECT_TRUE(err.str().empty());
}

TEST_F(ExitCodes, EveryCommandHasAUsageRowAndAFailureRow)
{
    std::set<std::string> usage, failure;
    for (const Row& row : rows()) {
        // The skip rules remove options, device URIs containing ':' and the device words "sim" and
        // "bogus", so the first remaining word is the command name. Values such as "248" come
        // after the command and are never reached.
        const auto command = std::find_if(row.argv.begin(), row.argv.end(), [](const std::string& w) {
            return !w.empty() && w[0] != '-' && w.find(':') == std::string::npos && w != "sim" && w != "bogus";
        });
        if (command != row.argv.end())
            (row.code == kExitUsage ? usage : failure).insert(*command);
    }
    // Walks the registered commands rather than the table, so a newly added command with no rows
    // fails here under its own name.
    for (const Command& c : allCommands()) {
        EXPECT_TRUE(usage.count(c.name)) << "'" << c.name << "' has no usage-error row in the table";
        EXPECT_TRUE(failure.count(c.name)) << "'" << c.name << "' has no failure row in the table";
    }
}

}  // namespace
}  // namespace qm::tool
