#include "app/UnixSignals.h"

#include <QMetaObject>

#include <windows.h>

#include <atomic>

namespace qm::app {
namespace {

std::atomic<UnixSignals*> g_receiver{nullptr};

// Runs on a thread the system starts for the event; the signal goes to the UI thread.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    if (UnixSignals* receiver = g_receiver.load())
        QMetaObject::invokeMethod(receiver, "terminationRequested", Qt::QueuedConnection);
    return TRUE;
}

}  // namespace

UnixSignals::UnixSignals(QObject* parent) : QObject(parent)
{
    g_receiver = this;
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

UnixSignals::~UnixSignals()
{
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    g_receiver = nullptr;
}

}  // namespace qm::app
