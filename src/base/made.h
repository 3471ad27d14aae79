#pragma once

#include <atomic>
#include <cstdlib>

namespace kestran {

// The one T that the program's owner made, for the few places at the top that look it up
// (T::shared()). Lives as long as the owner's member; the lookup never makes one and ends the
// process when none stands. The pointer is a lock-free atomic, so a signal handler may read it.
template <class T> class Made {
public:
    explicit Made(T& made) { the_.store(&made); }
    ~Made() { the_.store(nullptr); }
    Made(const Made&) = delete;
    Made& operator=(const Made&) = delete;

    static T& get()
    {
        T* made = the_.load();
        if (!made)
            std::abort(); // looked up before the owner made it, or after it went
        return *made;
    }
    // None before it is made or after it went.
    static T* find() { return the_.load(); }

private:
    static_assert(std::atomic<T*>::is_always_lock_free);
    static inline std::atomic<T*> the_{nullptr};
};

} // namespace kestran
