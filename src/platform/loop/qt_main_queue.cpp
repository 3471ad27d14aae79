#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <cmath>
#include <deque>
#include <map>
#include <utility>

namespace kestran {
namespace {

// Our own FIFO on the Qt loop: one posted Qt event runs one task, then posts itself again while
// tasks remain, so other Qt work interleaves between our tasks. Delayed tasks wait in a deadline
// map and move into the FIFO, in deadline order, when a single-shot timer finds them due.
class QtMainQueue final : public QObject, public MainQueue {
public:
    QtMainQueue()
    {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { moveDueTasks(); });
    }

    void post(Task task) override
    {
        fifo_.push_back(std::move(task));
        schedule();
    }

    Cancellable postAfter(double seconds, Task task) override
    {
        auto cancelled = std::make_shared<bool>(false);
        const double due = Clock::system().uptime() + (std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0);
        delayed_.emplace(std::make_pair(due, seq_++), Delayed{std::move(task), cancelled});
        rearm();
        return Cancellable(cancelled);
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != kRunOne)
            return QObject::event(e);
        posted_ = false;
        if (fifo_.empty())
            return true;
        Task task = std::move(fifo_.front());
        fifo_.pop_front();
        schedule();
        task();
        return true;
    }

private:
    struct Delayed {
        Task task;
        std::shared_ptr<bool> cancelled;
    };
    static constexpr QEvent::Type kRunOne = QEvent::Type(QEvent::User + 417);

    void schedule()
    {
        if (posted_ || fifo_.empty())
            return;
        posted_ = true;
        QCoreApplication::postEvent(this, new QEvent(kRunOne));
    }

    void moveDueTasks()
    {
        const double now = Clock::system().uptime();
        while (!delayed_.empty() && delayed_.begin()->first.first <= now) {
            auto node = delayed_.extract(delayed_.begin());
            if (!*node.mapped().cancelled)
                fifo_.push_back([d = std::move(node.mapped())] {
                    if (!*d.cancelled)
                        d.task();
                });
        }
        schedule();
        rearm();
    }

    void rearm()
    {
        if (delayed_.empty()) {
            timer_.stop();
            return;
        }
        const double wait = delayed_.begin()->first.first - Clock::system().uptime();
        timer_.start(int(std::ceil(std::max(0.0, wait) * 1000.0)));
    }

    std::deque<Task> fifo_;
    std::map<std::pair<double, unsigned long long>, Delayed> delayed_;
    unsigned long long seq_ = 0;
    bool posted_ = false;
    QTimer timer_;
};

} // namespace

MainQueue& MainQueue::shared()
{
    static QtMainQueue* queue = new QtMainQueue; // lives as long as the process
    return *queue;
}

} // namespace kestran
