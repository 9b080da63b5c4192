#pragma once
// qmtool's subcommands. Each feature area registers its own commands in its own file
// (LinkCommands.cpp, SimCommands.cpp, ConfigCommands.cpp, EngineCommands.cpp,
// SetupCommands.cpp, RecordCommands.cpp, BaselineCommands.cpp, UpdateCommands.cpp);
// allCommands() collects them and runTool() dispatches.
//
// Exit codes, the same for every command (scripts rely on them):
//   0  done;
//   1  the command ran and failed (no tester, the tester did not answer, a file could not
//      be read or written, the tester refused): return fail(ctx, "...");
//   2  the command line is wrong (unknown command or option, a missing, extra or
//      malformed argument), found before anything was done: return usageError(ctx, "...");
//   3  check-update only: a newer version exists.
// Either way one line "qmtool: ..." goes to the error stream. A new command registers
// itself in allCommands() (ToolCommand.cpp) and gets its rows in the exit-code table of
// tests/tool/ExitCodeTest.cpp.
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "link/CUSBChannel.h"
#include "link/DeviceBackend.h"

namespace qm::tool {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct Context {
    std::string deviceUri;           // from --device, $QM_DEVICE or "hid"
    std::vector<std::string> args;   // the words after the subcommand
    std::ostream& out;
    std::ostream& err;
    std::string usage = {};          // the command's usage line, for usageError()
};

struct Command {
    std::string name;
    std::string usage;    // one line: "raw [--count N]"
    std::string summary;  // one line
    std::function<int(Context&)> run;  // exit code; on failure one clear line on ctx.err
};

using CommandList = std::vector<Command>;

// Prints "qmtool: MESSAGE" on the error stream; returns kExitFailure.
int fail(Context& ctx, const std::string& message);
// Prints "qmtool: MESSAGE (usage: qmtool USAGE)" on the error stream; returns kExitUsage.
int usageError(Context& ctx, const std::string& message);

// The backend named by --device; null, with the reason printed, for a bad URI.
std::unique_ptr<IDeviceBackend> openBackend(Context& ctx);
// "no tester on BACKEND[: why]", after a search that found nothing usable.
std::string noTesterMessage(const IDeviceBackend& backend, const CUSBChannel& link);

// A backend and a link with the tester open on it.
struct TesterSession {
    std::unique_ptr<IDeviceBackend> backend;
    CUSBChannel link;
};
// Opens the backend and the tester; prints one clear line and returns false otherwise.
bool openTester(Context& ctx, TesterSession& session);

void addLinkCommands(CommandList& commands);
void addConfigCommands(CommandList& commands);
void addEngineCommands(CommandList& commands);
void addSimCommands(CommandList& commands);
void addSetupCommands(CommandList& commands);  // expand, delay, switch
void addRecordCommands(CommandList& commands);
void addProduceCommand(CommandList& commands);  // registered by addRecordCommands
void addBaselineCommands(CommandList& commands);
void addUpdateCommands(CommandList& commands);

// Every command of qmtool, in the order --help lists them.
CommandList allCommands();
// The whole program: options, dispatch, --help; returns the exit code.
int runTool(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err);

}  // namespace qm::tool
