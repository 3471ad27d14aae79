#include "platform/loop/qt_main_queue.h"

#include "base/made.h"
#include "platform/loop/clock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace kestran {
namespace {

// Our own FIFO on the Qt loop: one posted Qt event runs one task, then posts itself again while
// tasks remain, so other Qt work interleaves between our tasks. Delayed tasks wait in a deadline
// map and move into the FIFO, in deadline order, when a single-shot timer finds them due.
// Any thread may post: the FIFO and the deadline map are guarded by a mutex, and the timer is
// only ever touched on the main thread (another thread asks for it with a queued event).
class QtMainQueue final : public QObject, public MainQueue {
public:
    explicit QtMainQueue(Clock& clock) : clock_(clock)
    {
        if (auto* app = QCoreApplication::instance(); app && thread() != app->thread())
            moveToThread(app->thread());
    }

    void post(Task task) override
    {
        std::lock_guard lock(mutex_);
        fifo_.push_back(std::move(task));
        wakeLocked();
    }

    Cancellable postAfter(double seconds, Task task) override
    {
        auto cancelled = std::make_shared<Cancellable::Flag>(false);
        const double delay = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
        const double due = clock_.uptime() + delay;
        const bool onMainThread = QThread::currentThread() == thread();
        {
            std::lock_guard lock(mutex_);
            delayed_.emplace(std::make_pair(due, seq_++), Delayed{std::move(task), cancelled});
            if (!onMainThread && !rearmPosted_) {
                rearmPosted_ = true;
                QCoreApplication::postEvent(this, new QEvent(kRearm));
            }
        }
        if (onMainThread)
            rearm();
        return Cancellable(cancelled);
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == kRearm) {
            {
                std::lock_guard lock(mutex_);
                rearmPosted_ = false;
            }
            rearm();
            return true;
        }
        if (e->type() != kRunOne)
            return QObject::event(e);
        Task task;
        {
            std::lock_guard lock(mutex_);
            posted_ = false;
            if (fifo_.empty())
                return true;
            task = std::move(fifo_.front());
            fifo_.pop_front();
            wakeLocked();
        }
        task();
        return true;
    }

private:
    struct Delayed {
        Task task;
        std::shared_ptr<Cancellable::Flag> cancelled;
    };
    static constexpr QEvent::Type kRunOne = QEvent::Type(QEvent::User + 417);
    static constexpr QEvent::Type kRearm = QEvent::Type(QEvent::User + 418);

    // Called with the mutex held: at most one run event is waiting at any time.
    void wakeLocked()
    {
        if (posted_ || fifo_.empty())
            return;
        posted_ = true;
        QCoreApplication::postEvent(this, new QEvent(kRunOne));
    }

    void moveDueTasks()
    {
        const double now = clock_.uptime();
        {
            std::lock_guard lock(mutex_);
            while (!delayed_.empty() && delayed_.begin()->first.first <= now) {
                auto node = delayed_.extract(delayed_.begin());
                if (!*node.mapped().cancelled)
                    fifo_.push_back([d = std::move(node.mapped())] {
                        if (!*d.cancelled)
                            d.task();
                    });
            }
            wakeLocked();
        }
        rearm();
    }

    // Main thread only.
    void rearm()
    {
        std::optional<double> next;
        {
            std::lock_guard lock(mutex_);
            if (!delayed_.empty())
                next = delayed_.begin()->first.first;
        }
        if (!timer_) {
            timer_ = new QTimer(this);
            timer_->setSingleShot(true);
            timer_->setTimerType(Qt::PreciseTimer);
            QObject::connect(timer_, &QTimer::timeout, this, [this] { moveDueTasks(); });
        }
        if (!next) {
            timer_->stop();
            return;
        }
        const double wait = *next - clock_.uptime();
        timer_->start(int(std::ceil(std::clamp(wait, 0.0, 1.0e6) * 1000.0)));
    }

    Clock& clock_;
    std::mutex mutex_;
    std::deque<Task> fifo_;
    std::map<std::pair<double, unsigned long long>, Delayed> delayed_;
    unsigned long long seq_ = 0;
    bool posted_ = false;
    bool rearmPosted_ = false;
    QTimer* timer_ = nullptr; // made on the main thread at the first deadline
};

} // namespace

std::unique_ptr<MainQueue> makeQtMainQueue(Clock& clock)
{
    return std::make_unique<QtMainQueue>(clock);
}

MainQueue& MainQueue::shared()
{
    return Made<MainQueue>::get();
}

} // namespace kestran
