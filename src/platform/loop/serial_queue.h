#pragma once

#include "platform/loop/executor.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace kestran {

// A worker thread that runs posted tasks one at a time in posting order. Stopping it (or
// destroying it) runs what is still queued, then joins the thread.
class SerialQueue : public Executor {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue() override;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // A task posted once stop() has joined the thread is dropped: what it would use may be gone.
    void post(Task task) override;
    // Runs what is queued, then joins the thread; once, from one thread, never from a task.
    void stop();
    const std::string& label() const { return label_; }

private:
    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    bool joined_ = false;
    std::thread thread_;
};

} // namespace kestran
