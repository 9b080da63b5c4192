// qmtool serve-sim: the virtual tester on a Unix socket, optionally driven by control
// lines on standard input; serves until SIGINT, SIGTERM or the line "quit".
#include <ostream>

#include "platform/StandardInput.h"
#include "platform/StopSignals.h"
#include "sim/SimBackend.h"
#include "sim/SimSocketServer.h"
#include "tool/ToolCommand.h"

namespace qm::tool {

namespace {

// The socket path and the tester's options; a usage error otherwise (`why` says what).
bool parseServeArgs(const std::vector<std::string>& args, std::string& path, sim::SimOptions& options,
                    std::string& why)
{
    std::string spec;  // the same text a "sim" device URI takes after "sim"
    std::string model, seed, state;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string* value = a == "--model" ? &model : a == "--seed" ? &seed : a == "--state" ? &state : nullptr;
        if (value) {
            if (i + 1 >= args.size()) {
                why = a + " needs a value";
                return false;
            }
            *value = args[++i];
        } else if (!a.empty() && a[0] == '-') {
            why = "unknown option '" + a + "'";
            return false;
        } else if (path.empty()) {
            path = a;
        } else {
            why = "only one socket path, got '" + path + "' and '" + a + "'";
            return false;
        }
    }
    if (path.empty()) {
        why = "missing the socket PATH";
        return false;
    }
    if (state.find(',') != std::string::npos) {
        why = "the state file name must not contain ','";
        return false;
    }
    if (!model.empty())
        spec += ":" + model;
    if (!seed.empty())
        spec += ",seed=" + seed;
    if (!state.empty())
        spec += ",state=" + state;
    const std::optional<sim::SimOptions> parsed = sim::parseSimOptions(spec, &why);
    if (!parsed)
        return false;
    options = *parsed;
    return true;
}

int serveSim(Context& ctx)
{
    std::string path;
    sim::SimOptions options;
    std::string error;
    if (!parseServeArgs(ctx.args, path, options, error))
        return usageError(ctx, "serve-sim: " + error);
    const std::shared_ptr<sim::VirtualTester> tester = sim::createVirtualTester(options, &error);
    if (!tester)
        return fail(ctx, "serve-sim: " + error);
    std::unique_ptr<sim::StateSaver> saver;
    if (!options.statePath.empty())
        saver = sim::keepStateOf(tester, options.statePath);

    // Standard input may be closed altogether (started with "<&-"): then there are no
    // control lines, and the descriptor number may soon belong to a socket or a pipe.
    const int controlFd = platform::standardInputDescriptor();
    // A reader of stdout that goes away must not kill the server mid-save.
    const platform::StopSignals signals(true);
    int status = 0;
    {
        sim::ServeOptions serve{path, controlFd, signals.descriptor(), [&signals] { return signals.requested(); }};
#if defined(_WIN32)
        serve.controlFd = 0;  // the Windows server reads standard input itself (console, pipe or file)
#endif
        sim::SimSocketServer server(tester, std::move(serve), ctx.out, ctx.err);
        if (server.start(&error))
            server.run();
        else
            status = fail(ctx, "serve-sim: " + error);
    }
    if (saver) {
        tester->setConfigListener({});
        saver->stop();
        if (!saver->lastError().empty())
            status = kExitFailure;
    }
    return status;
}

}  // namespace

void addSimCommands(CommandList& commands)
{
    commands.push_back({"serve-sim", "serve-sim PATH [--model single|multi] [--seed N] [--state FILE]",
                        "serve the virtual tester on a Unix socket until SIGINT, SIGTERM or 'quit'; optional control lines on stdin (try 'help')",
                        serveSim});
}

}  // namespace qm::tool
