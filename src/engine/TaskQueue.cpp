/*
 * One worker thread, started by the constructor, takes tasks from a mutex-guarded deque in posting
 * order; stop() sets stopping_, clears the deque and wakes the worker, whose run() then returns.
 */
#include "engine/TaskQueue.h"

namespace qm {

TaskQueue::TaskQueue() : thread_([this] { run(); }) {}

TaskQueue::~TaskQueue()
{
    stop();
}

void TaskQueue::post(std::function<void()> task)
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

bool TaskQueue::busy() const
{
    std::lock_guard lock(mutex_);
    return running_ || !tasks_.empty();
}

bool TaskQueue::stopRequested() const
{
    std::lock_guard lock(mutex_);
    return stopping_;
}

void TaskQueue::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        tasks_.clear();
    }
    wake_.notify_one();
    // A stop() reached from a task on the worker itself skips the join, since a thread cannot join
    // itself.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void TaskQueue::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (stopping_)
            return;
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        running_ = true;
        // The task runs with the lock released, so it may post more tasks or query busy() without
        // deadlock; running_ keeps busy() true meanwhile.
        lock.unlock();
        task();
        lock.lock();
        running_ = false;
    }
}

}  // namespace qm
