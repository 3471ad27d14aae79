#include "platform/loop/serial_queue.h"

namespace kestran {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), thread_([this] { run(); })
{}

SerialQueue::~SerialQueue()
{
    stop();
}

void SerialQueue::stop()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    std::lock_guard lock(mutex_);
    joined_ = true;
}

void SerialQueue::post(Task task)
{
    {
        std::lock_guard lock(mutex_);
        if (joined_)
            return; // dropped, outside the lock
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void SerialQueue::run()
{
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty())
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

} // namespace kestran
