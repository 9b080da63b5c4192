#pragma once
// One worker thread that runs tasks one after another, in the order they were posted.
// The window hands it everything that talks to the tester (connecting, menu commands,
// profile transfers, closing), so the UI thread never waits on a slow or absent tester.
// Qt-free; the destructor finishes the running task, drops the rest and joins.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace qm {

class TaskQueue {
public:
    TaskQueue();
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    // Never blocks. Tasks posted after stop() are dropped.
    void post(std::function<void()> task);
    // True while a task runs or waits.
    bool busy() const;
    // True once stop() was called (a long task may end early).
    bool stopRequested() const;
    // Lets the running task finish, drops waiting ones, joins the thread. Idempotent.
    void stop();

private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool running_ = false;  // a task is executing
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace qm
