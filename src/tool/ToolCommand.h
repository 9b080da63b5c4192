#pragma once
// qmtool's subcommands. Each feature area registers its own commands in its own file
// (LinkCommands.cpp, SimCommands.cpp, ConfigCommands.cpp, EngineCommands.cpp); main.cpp only dispatches.
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "link/CUSBChannel.h"
#include "link/DeviceBackend.h"

namespace qm::tool {

struct Context {
    std::string deviceUri;           // from --device, $QM_DEVICE or "hid"
    std::vector<std::string> args;   // the words after the subcommand
    std::ostream& out;
    std::ostream& err;
};

struct Command {
    std::string name;
    std::string usage;    // one line: "raw [--count N]"
    std::string summary;  // one line
    std::function<int(Context&)> run;  // exit code; on failure one clear line on ctx.err
};

using CommandList = std::vector<Command>;

// Prints "qmtool: MESSAGE" on the error stream; returns the failure exit code.
int fail(Context& ctx, const std::string& message);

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

}  // namespace qm::tool
