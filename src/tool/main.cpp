// qmtool: the station's command-line tool for test engineers and scripts.
#include <iostream>
#include <string>

#include "link/DeviceBackend.h"
#include "tool/ToolCommand.h"

namespace {

void printUsage(const qm::tool::CommandList& commands, std::ostream& os)
{
    os << "usage: qmtool [--device URI] COMMAND [ARGS]\n"
          "  --device URI   hid (default), sim, sim:single, sim:multi, socket:PATH\n"
          "                 (default from $QM_DEVICE)\n\ncommands:\n";
    for (const auto& c : commands)
        os << "  " << c.usage << "\n      " << c.summary << "\n";
}

}  // namespace

int main(int argc, char** argv)
{
    qm::tool::CommandList commands;
    qm::tool::addLinkCommands(commands);
    qm::tool::addSimCommands(commands);
    qm::tool::addConfigCommands(commands);
    qm::tool::addEngineCommands(commands);

    std::string uri = qm::defaultDeviceUri();
    int i = 1;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--device") {
            if (i + 1 >= argc) {
                std::cerr << "qmtool: --device needs a URI\n";
                return 2;
            }
            uri = argv[++i];
        } else if (a.rfind("--device=", 0) == 0) {
            uri = a.substr(9);
        } else if (a == "--help" || a == "-h") {
            printUsage(commands, std::cout);
            return 0;
        } else {
            break;
        }
    }
    if (i >= argc) {
        printUsage(commands, std::cerr);
        return 2;
    }
    const std::string name = argv[i++];
    for (const auto& c : commands) {
        if (c.name != name)
            continue;
        qm::tool::Context ctx{uri, {argv + i, argv + argc}, std::cout, std::cerr};
        return c.run(ctx);
    }
    std::cerr << "qmtool: unknown command '" << name << "' (see qmtool --help)\n";
    return 2;
}
