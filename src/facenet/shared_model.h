#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kestran {

// A network loaded by the first get(), which may take seconds and so belongs on the face queue (a
// caller on another thread meanwhile waits for that load); loaded() asks without waiting whether
// the load has run, and what it gave.
template <class Model> class SharedModel {
public:
    explicit SharedModel(std::function<std::unique_ptr<Model>()> load) : load_(std::move(load)) {}

    // The model; null for the whole run when there is none or it did not load.
    Model* get()
    {
        std::call_once(once_, [this] {
            model_ = load_();
            done_.store(true, std::memory_order_release);
        });
        return model_.get();
    }

    // None while the load has not run; then whether it gave a model.
    std::optional<bool> loaded() const
    {
        if (!done_.load(std::memory_order_acquire))
            return std::nullopt;
        return model_ != nullptr;
    }

private:
    std::function<std::unique_ptr<Model>()> load_;
    std::once_flag once_;
    std::atomic<bool> done_{false};
    std::unique_ptr<Model> model_;
};

} // namespace kestran
