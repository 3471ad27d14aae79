#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kestran {

// Why a Face ID request ended without a verified confirmation. The kind is set where the request
// failed, so that no caller has to read the text, which is for display and the log only.
struct UnlockFailure {
    enum class Kind {
        notPaired,    // no active iPhone
        notConnected, // Bluetooth not started, or no phone subscribed in time
        notConfirmed, // the phone was asked and sent no verified confirmation in time
        ended,        // replaced by a newer request, or cancelled
    };

    Kind kind = Kind::notConfirmed;
    std::string text; // localised

    bool operator==(const UnlockFailure&) const = default;
};

// `done` of an unlock request: none once the owner confirmed and the answer verified.
using UnlockDone = std::function<void(const std::optional<UnlockFailure>& failure)>;

} // namespace kestran
