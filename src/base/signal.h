#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace kestran {

// A handle that ends one subscription. Dropping the handle does not disconnect; use
// ScopedConnection for subscriptions that must end with their owner.
class Connection {
public:
    Connection() = default;
    explicit Connection(std::function<void()> disconnect) : disconnect_(std::move(disconnect)) {}
    void disconnect()
    {
        if (disconnect_) {
            auto d = std::move(disconnect_);
            disconnect_ = nullptr;
            d();
        }
    }

private:
    std::function<void()> disconnect_;
};

class ScopedConnection {
public:
    ScopedConnection() = default;
    ScopedConnection(Connection c) : c_(std::move(c)) {}
    ScopedConnection(ScopedConnection&&) = default;
    ScopedConnection& operator=(ScopedConnection&& o) noexcept
    {
        if (this != &o) {
            c_.disconnect();
            c_ = std::move(o.c_);
        }
        return *this;
    }
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;
    ~ScopedConnection() { c_.disconnect(); }

private:
    Connection c_;
};

// In-process notification with any number of subscribers, called in subscription order.
// Single-threaded: connect, disconnect and emit happen on the owner's thread. A slot may
// disconnect itself or others while the signal is being emitted.
template <class... Args>
class Signal {
public:
    using Slot = std::function<void(const Args&...)>;

    Signal() : slots_(std::make_shared<Slots>()) {}
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    Connection connect(Slot slot)
    {
        const auto id = slots_->next++;
        slots_->map.emplace(id, std::make_shared<Slot>(std::move(slot)));
        std::weak_ptr<Slots> weak = slots_;
        return Connection([weak, id] {
            if (auto s = weak.lock())
                s->map.erase(id);
        });
    }

    void emit(const Args&... args) const
    {
        // Copy first so that slots added or removed during delivery do not disturb it.
        auto current = slots_->map;
        for (auto& [id, slot] : current) {
            if (slots_->map.count(id))
                (*slot)(args...);
        }
    }

    void operator()(const Args&... args) const { emit(args...); }
    bool empty() const { return slots_->map.empty(); }

private:
    struct Slots {
        std::map<unsigned long, std::shared_ptr<Slot>> map;
        unsigned long next = 0;
    };
    std::shared_ptr<Slots> slots_;
};

// An observable property: assigning tells the owner's "will change" signal first, then stores
// the value, then yields it to `changed`, then runs the owner's after-set step (a save, say).
template <class T>
class Published {
public:
    Published(Signal<>* willChange, T initial, std::function<void(const T&)> afterSet = nullptr)
        : willChange_(willChange), value_(std::move(initial)), afterSet_(std::move(afterSet))
    {
    }

    const T& get() const { return value_; }
    const T& operator()() const { return value_; }
    operator const T&() const { return value_; }

    void set(T v)
    {
        if (willChange_)
            willChange_->emit();
        value_ = std::move(v);
        changed.emit(value_);
        if (afterSet_)
            afterSet_(value_);
    }
    Published& operator=(T v)
    {
        set(std::move(v));
        return *this;
    }

    // Stores without telling anyone; for owners that load state before anyone can observe it.
    void initialise(T v) { value_ = std::move(v); }

    Signal<T> changed;

private:
    Signal<>* willChange_;
    T value_;
    std::function<void(const T&)> afterSet_;
};

} // namespace kestran
