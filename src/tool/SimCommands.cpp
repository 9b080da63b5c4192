// qmtool serve-sim: the virtual tester on a Unix socket, optionally driven by control
// lines on standard input; serves until SIGINT, SIGTERM or the line "quit".
#include <csignal>
#include <fcntl.h>
#include <ostream>
#include <unistd.h>

#include "sim/SimBackend.h"
#include "sim/SimSocketServer.h"
#include "tool/ToolCommand.h"

namespace qm::tool {

namespace {

int gStopPipe[2] = {-1, -1};

extern "C" void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(gStopPipe[1], &byte, 1);
}

// Installs SIGINT and SIGTERM handlers that wake the server through a pipe, ignores
// SIGPIPE, and puts the previous handlers back when it goes out of scope.
class StopSignals {
public:
    StopSignals()
    {
        if (::pipe2(gStopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &oldInt_);
        ::sigaction(SIGTERM, &action, &oldTerm_);
        // A reader of stdout that goes away must not kill the server mid-save.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, &oldPipe_);
        installed_ = true;
    }
    ~StopSignals()
    {
        if (!installed_)
            return;
        ::sigaction(SIGINT, &oldInt_, nullptr);
        ::sigaction(SIGTERM, &oldTerm_, nullptr);
        ::sigaction(SIGPIPE, &oldPipe_, nullptr);
        ::close(gStopPipe[0]);
        ::close(gStopPipe[1]);
        gStopPipe[0] = gStopPipe[1] = -1;
    }
    int fd() const { return installed_ ? gStopPipe[0] : -1; }

private:
    bool installed_ = false;
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
    struct sigaction oldPipe_ {};
};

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
    const int controlFd = ::fcntl(STDIN_FILENO, F_GETFD) >= 0 ? STDIN_FILENO : -1;
    StopSignals signals;
    int status = 0;
    {
        sim::SimSocketServer server(tester, {path, controlFd, signals.fd()}, ctx.out, ctx.err);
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
