/*
 * Holds one process-wide hook behind a mutex; the getter returns a copy, so a save calls its hook
 * without holding the lock.
 */
#include "files/SaveFileHook.h"

#include <mutex>

namespace qm::detail {

namespace {

std::mutex hookMutex;
SaveProgressHook progressHook;

}  // namespace

void setSaveProgressHook(SaveProgressHook hook)
{
    std::lock_guard lock(hookMutex);
    progressHook = std::move(hook);
}

SaveProgressHook currentSaveProgressHook()
{
    std::lock_guard lock(hookMutex);
    return progressHook;
}

}  // namespace qm::detail
