#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kestran {

// The name of T as the compiler spells it ("kestran::Log"), for a programming fault's message.
template <class T> std::string_view typeName()
{
    // GCC: "... typeName() [with T = kestran::Log; std::string_view = ...]"; Clang: "... [T =
    // ...]".
    const std::string_view signature = __PRETTY_FUNCTION__;
    const auto start = signature.find("T = ") + 4;
    return signature.substr(start, signature.find_first_of(";]", start) - start);
}

// The one T that the program's owner made, found through T::shared() (or find()) by whatever code
// of any library uses it. Lives as long as the owner's member; the lookup never makes one and
// ends the process when none stands. A second one while the first stands ends the process at
// once: it would be the one found, and its end would leave the first one unfound. The pointer is
// a lock-free atomic, so a signal handler may read it.
template <class T> class Made {
public:
    explicit Made(T& made)
    {
        T* none = nullptr;
        if (!the_.compare_exchange_strong(none, &made))
            fault("made a second time while the first one stands");
    }
    ~Made() { the_.store(nullptr); }
    Made(const Made&) = delete;
    Made& operator=(const Made&) = delete;

    static T& get()
    {
        T* made = the_.load();
        if (!made)
            fault("looked up before the owner made it, or after it went");
        return *made;
    }
    // None before it is made or after it went.
    static T* find() { return the_.load(); }

private:
    [[noreturn]] static void fault(const char* what)
    {
        const std::string_view type = typeName<T>();
        std::fprintf(stderr, "kestran: Made<%.*s> %s\n", int(type.size()), type.data(), what);
        std::abort();
    }

    static_assert(std::atomic<T*>::is_always_lock_free);
    static inline std::atomic<T*> the_{nullptr};
};

} // namespace kestran
