#pragma once
// qmtool's subcommands. Each feature area registers its own commands in its own file
// (LinkCommands.cpp, SimCommands.cpp, ConfigCommands.cpp, EngineCommands.cpp); main.cpp only dispatches.
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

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

void addLinkCommands(CommandList& commands);
void addConfigCommands(CommandList& commands);
void addEngineCommands(CommandList& commands);
void addSimCommands(CommandList& commands);

}  // namespace qm::tool
