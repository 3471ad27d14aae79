#pragma once

#include "platform/input/key_input.h"

#include <functional>
#include <memory>
#include <string>

namespace kestran {

// Passes everything to a real key input and tells, after each key of an entry, what it was
// ("clear", "backspace", "return", "character", "wake") and what became of it.
class TappedKeyInput final : public KeyInput {
public:
    using Tap = std::function<void(const std::string& key, KeyPost result)>;
    TappedKeyInput(KeyInput& real, Tap tap) : real_(real), tap_(std::move(tap)) {}

    bool permitted() override { return real_.permitted(); }
    bool postMouseNudge() override { return real_.postMouseNudge(); }
    std::unique_ptr<KeyEntry> beginEntry(const LockScreenFacts& facts) override
    {
        auto entry = real_.beginEntry(facts);
        return entry ? std::make_unique<Entry>(std::move(entry), tap_) : nullptr;
    }

private:
    class Entry final : public KeyEntry {
    public:
        Entry(std::unique_ptr<KeyEntry> real, Tap& tap) : real_(std::move(real)), tap_(tap) {}
        bool canType(const std::u32string& text) override { return real_->canType(text); }
        bool lockScreenInFront() override { return real_->lockScreenInFront(); }
        KeyPost postClearField() override { return tapped("clear", real_->postClearField()); }
        Untypable whyUntypable() const override { return real_->whyUntypable(); }
        KeyPost postKey(NamedKey key) override
        {
            return tapped(key == NamedKey::backspace ? "backspace" : "return", real_->postKey(key));
        }
        KeyPost postCharacter(char32_t cp) override
        {
            return tapped("character", real_->postCharacter(cp));
        }
        KeyPost postWake() override { return tapped("wake", real_->postWake()); }

    private:
        KeyPost tapped(const char* key, KeyPost result)
        {
            tap_(key, result);
            return result;
        }
        std::unique_ptr<KeyEntry> real_;
        Tap& tap_;
    };

    KeyInput& real_;
    Tap tap_;
};

} // namespace kestran
