/*
 * Notes stop requests with a self-pipe. The signal handler only writes one byte into a global
 * non-blocking pipe. requested() checks the read end without reading, and descriptor() hands that
 * end to callers' poll loops. The constructor makes the pipe before installing the handlers and
 * keeps the previous dispositions in Saved. The destructor puts those dispositions back and then
 * closes the pipe.
 */
#include "platform/StopSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace qm::platform {

namespace {

// Global so the extern "C" handler can reach it. It holds -1 while no object is alive or when the
// pipe could not be made.
int gPipe[2] = {-1, -1};

extern "C" void onStopSignal(int)
{
    const char byte = 1;
    // The write end is non-blocking, so a full pipe makes this write fail instead of stalling
    // inside the handler. One byte already pending is enough to answer.
    [[maybe_unused]] const ssize_t ignored = ::write(gPipe[1], &byte, 1);  // async-signal-safe
}

}  // namespace

struct StopSignals::Saved {
    struct sigaction interrupt {};
    struct sigaction terminate {};
    struct sigaction brokenPipe {};
    bool brokenPipeIgnored = false;
};

StopSignals::StopSignals(bool ignoreBrokenPipe)
{
    // O_NONBLOCK serves the handler and the zero-timeout poll. O_CLOEXEC keeps the pipe out of
    // started programs. On failure saved_ stays null, so requested() is false, descriptor() is -1
    // and the destructor does nothing.
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gPipe[0] = gPipe[1] = -1;
        return;
    }
    saved_ = new Saved;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &saved_->interrupt);
    ::sigaction(SIGTERM, &action, &saved_->terminate);
    if (ignoreBrokenPipe) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, &saved_->brokenPipe);
        // Only a disposition that was actually replaced is restored later.
        saved_->brokenPipeIgnored = true;
    }
}

StopSignals::~StopSignals()
{
    if (!saved_)
        return;
    ::sigaction(SIGINT, &saved_->interrupt, nullptr);
    ::sigaction(SIGTERM, &saved_->terminate, nullptr);
    if (saved_->brokenPipeIgnored)
        ::sigaction(SIGPIPE, &saved_->brokenPipe, nullptr);
    // The old handlers come back before the pipe closes, so no handler of this object writes into
    // a closed or reused descriptor.
    delete saved_;
    ::close(gPipe[0]);
    ::close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}

bool StopSignals::requested() const
{
    if (!saved_)
        return false;
    pollfd p{gPipe[0], POLLIN, 0};
    // A zero timeout makes this a check that never waits.
    return ::poll(&p, 1, 0) > 0;  // the byte stays: every later question gets the same answer
}

int StopSignals::descriptor() const
{
    return saved_ ? gPipe[0] : -1;
}

}  // namespace qm::platform
