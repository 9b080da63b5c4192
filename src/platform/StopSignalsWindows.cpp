#include "platform/StopSignals.h"

#include <windows.h>

#include <atomic>

namespace qm::platform {

namespace {

std::atomic<bool> gRequested{false};

// Runs on a thread the system starts for the event. Returning TRUE keeps the process;
// for closing the console the system ends it anyway after a grace period.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        gRequested = true;
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

struct StopSignals::Saved {};

StopSignals::StopSignals(bool /*ignoreBrokenPipe*/)
{
    gRequested = false;
    if (::SetConsoleCtrlHandler(onConsoleEvent, TRUE))
        saved_ = new Saved;
}

StopSignals::~StopSignals()
{
    if (!saved_)
        return;
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    delete saved_;
}

bool StopSignals::requested() const
{
    return gRequested;
}

int StopSignals::descriptor() const
{
    return -1;
}

}  // namespace qm::platform
