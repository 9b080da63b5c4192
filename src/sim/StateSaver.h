#pragma once
// Keeps the state file up to date: after a configuration change it waits for a short
// quiet spell (a profile load makes hundreds of writes) and then saves on its own
// thread. stop() (and the destructor) joins that thread and saves what is still unsaved.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "sim/TesterConfig.h"

namespace qm::sim {

class StateSaver {
public:
    StateSaver(std::string path, std::function<TesterConfig()> snapshot,
               std::chrono::milliseconds quiet = std::chrono::milliseconds(300));
    ~StateSaver();
    StateSaver(const StateSaver&) = delete;
    StateSaver& operator=(const StateSaver&) = delete;

    const std::string& path() const { return path_; }
    void markDirty();
    // Saves now when something is unsaved. False (and `error`) when the save failed.
    bool flush(std::string* error = nullptr);
    void stop();
    std::string lastError() const;

private:
    void run();
    bool saveIfDirty(std::unique_lock<std::mutex>& lock, std::string* error);

    const std::string path_;
    const std::function<TesterConfig()> snapshot_;
    const std::chrono::milliseconds quiet_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::mutex saveMutex_;  // one save at a time (thread, flush, stop)
    std::uint64_t changes_ = 0;  // bumped by every markDirty
    std::uint64_t saved_ = 0;    // the change count the file holds
    bool stopping_ = false;
    std::string lastError_;
    std::thread thread_;
};

}  // namespace qm::sim
