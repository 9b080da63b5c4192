/*
 * Shared plumbing for every qmtool command, plus the entry point that parses global options and
 * dispatches. runTool reads leading options until the first word that is not an option, and takes
 * that word as the command name. It then runs the matching command with a Context holding the
 * device URI, the remaining words and the command's usage line. fail and usageError each print one
 * "qmtool:" line and return the matching exit code. openTester chains openBackend and the link's
 * OpenTester, so each failure path prints exactly one line.
 */
#include "tool/ToolCommand.h"

#include <ostream>

#include "devices/DeviceFactory.h"
#include "resources/ProgramVersion.h"

namespace qm::tool {

int fail(Context& ctx, const std::string& message)
{
    ctx.err << "qmtool: " << message << "\n";
    return kExitFailure;
}

int usageError(Context& ctx, const std::string& message)
{
    ctx.err << "qmtool: " << message;
    if (!ctx.usage.empty())
        ctx.err << " (usage: qmtool " << ctx.usage << ")";
    ctx.err << "\n";
    return kExitUsage;
}

std::unique_ptr<IDeviceBackend> openBackend(Context& ctx)
{
    std::string error;
    auto backend = makeDeviceBackend(ctx.deviceUri, &error);
    // The reason is printed here, so a caller that gets null only has to return.
    if (!backend)
        fail(ctx, error);
    return backend;
}

std::string noTesterMessage(const IDeviceBackend& backend, const CUSBChannel& link)
{
    const std::string detail = link.searchDetail();
    // With an empty search detail the message ends at the backend name, with no trailing colon.
    return "no tester on " + backend.name() + (detail.empty() ? "" : ": " + detail);
}

bool openTester(Context& ctx, TesterSession& session)
{
    session.backend = openBackend(ctx);
    // openBackend has already printed why, so no second line is written.
    if (!session.backend)
        return false;
    if (!session.link.OpenTester(*session.backend)) {
        fail(ctx, noTesterMessage(*session.backend, session.link));
        return false;
    }
    return true;
}

namespace {

void printUsage(const CommandList& commands, std::ostream& os)
{
    os << "usage: qmtool [--device URI] COMMAND [ARGS]\n"
          "  --device URI   hid (default), sim, sim:single, sim:multi, socket:PATH\n"
          "                 (default from $QM_DEVICE)\n\ncommands:\n";
    for (const auto& c : commands)
        os << "  " << c.usage << "\n      " << c.summary << "\n";
    os << "\nexit status: 0 done (3: check-update found a newer version),\n"
          "             1 failed (one line on stderr says why),\n"
          "             2 wrong command line (unknown command or option, bad argument)\n";
}

}  // namespace

CommandList allCommands()
{
    CommandList commands;
    addLinkCommands(commands);
    addSimCommands(commands);
    addConfigCommands(commands);
    addEngineCommands(commands);
    addSetupCommands(commands);
    addRecordCommands(commands);
    addBaselineCommands(commands);
    addLimitsCommands(commands);
    addUpdateCommands(commands);
    return commands;
}

int runTool(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err)
{
    const CommandList commands = allCommands();
    std::string uri = defaultDeviceUri();
    // i is declared outside the loop so that after it ends, i indexes the command name.
    std::size_t i = 0;
    for (; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        if (a == "--device") {
            if (i + 1 >= argv.size()) {
                err << "qmtool: --device needs a URI\n";
                return kExitUsage;
            }
            uri = argv[++i];
        } else if (a.rfind("--device=", 0) == 0) {
            // "--device=" is 9 characters, so "--device=sim:multi" gives "sim:multi".
            uri = a.substr(9);
        } else if (a == "--help" || a == "-h") {
            printUsage(commands, out);
            return 0;
        } else if (a == "--version") {
            out << "qmtool " << kProgramVersionText << "\n";
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            err << "qmtool: unknown option '" << a << "' (see qmtool --help)\n";
            return kExitUsage;
        } else {
            // The first non-option word ends the global options; any later "-" words go to the
            // command itself.
            break;
        }
    }
    if (i >= argv.size()) {
        // A missing command is a usage error, so the help goes to err with exit 2, unlike --help,
        // which prints to out and returns 0.
        printUsage(commands, err);
        return kExitUsage;
    }
    const std::string& name = argv[i++];
    // The first registered command with this name wins.
    for (const auto& c : commands) {
        if (c.name != name)
            continue;
        Context ctx{uri, {argv.begin() + static_cast<std::ptrdiff_t>(i), argv.end()}, out, err, c.usage};
        return c.run(ctx);
    }
    err << "qmtool: unknown command '" << name << "' (see qmtool --help)\n";
    return kExitUsage;
}

}  // namespace qm::tool
