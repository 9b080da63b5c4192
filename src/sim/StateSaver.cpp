/*
 * Debounces saves of the virtual tester state: markDirty bumps changes_ and wakes a thread that
 * waits for a quiet spell, then writes snapshot_() through saveState. saved_ holds the change
 * count the file reflects, so something is unsaved whenever the two differ. flush() and stop()
 * save from the caller's thread, and saveMutex_ keeps those saves from overlapping with the
 * thread's.
 */
#include "sim/StateSaver.h"

#include <iostream>

#include "sim/StateFile.h"

namespace qm::sim {

StateSaver::StateSaver(std::string path, std::function<TesterConfig()> snapshot, std::chrono::milliseconds quiet)
    : path_(std::move(path)), snapshot_(std::move(snapshot)), quiet_(quiet), thread_([this] { run(); })
{
}

StateSaver::~StateSaver()
{
    stop();
}

void StateSaver::markDirty()
{
    std::lock_guard lock(mutex_);
    ++changes_;
    wake_.notify_all();
}

bool StateSaver::saveIfDirty(std::unique_lock<std::mutex>& lock, std::string* error)
{
    // Called with mutex_ held; saves without it so that markDirty never waits on disk.
    const std::uint64_t target = changes_;
    if (target == saved_)
        return true;
    lock.unlock();
    bool ok = true;
    std::string why;
    {
        std::lock_guard save(saveMutex_);
        ok = saveState(path_, snapshot_(), &why);
    }
    lock.lock();
    if (ok) {
        // max stops saved_ from going back when overlapping saves finish with the older target
        // last.
        saved_ = std::max(saved_, target);
        lastError_.clear();
    } else {
        // A reason identical to the last one is not printed again, so a disk that keeps failing is
        // reported once.
        if (why != lastError_)
            std::cerr << "virtual tester: " << why << "\n";
        lastError_ = why;
        if (error)
            *error = why;
    }
    return ok;
}

bool StateSaver::flush(std::string* error)
{
    std::unique_lock lock(mutex_);
    return saveIfDirty(lock, error);
}

void StateSaver::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
    }
    if (thread_.joinable())
        thread_.join();
    flush();
}

std::string StateSaver::lastError() const
{
    std::lock_guard lock(mutex_);
    return lastError_;
}

void StateSaver::run()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        wake_.wait(lock, [this] { return stopping_ || changes_ != saved_; });
        if (stopping_)
            break;
        // Debounce: wait until no change arrived for a whole quiet spell.
        for (std::uint64_t seen = changes_; !stopping_;) {
            // Each change restarts the spell: with quiet 300 ms, changes at 0, 100 and 250 ms lead
            // to a save near 550 ms.
            wake_.wait_for(lock, quiet_, [&] { return stopping_ || changes_ != seen; });
            if (changes_ == seen)
                break;
            seen = changes_;
        }
        if (stopping_)
            break;
        if (!saveIfDirty(lock, nullptr)) {
            // Do not spin on a failing disk: try again after the next change or a while.
            const std::uint64_t seen = changes_;
            wake_.wait_for(lock, std::chrono::seconds(5), [&] { return stopping_ || changes_ != seen; });
        }
    }
}

}  // namespace qm::sim
