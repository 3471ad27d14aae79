#pragma once

#include "fake_lock.h"
#include "platform/input/key_input.h"
#include "platform/session/lock_screen_facts.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kestran {

// Records every posted event as text ("ctrl+a", "backspace", "U+0061", "return", "wake", "nudge").
// A key goes out, as with the real inputs, only while the facts its entry was begun with say that a
// lock screen of this session is in front (the session active, and LockedHint or a known
// locker); else it is refused and nothing is recorded. `failAt` makes the key event with that
// index (counting key events from 0) fail with `failWith`, and every later one. Safe across
// threads: what its calls record is kept under the fake's lock, since the main thread wakes the
// lock screen while an entry types on the typing thread; `onKey` runs under it. The test sets and
// reads the fields while no call is under way (or from `onKey`).
class FakeKeyInput : public KeyInput {
public:
    bool permitted() override { return allowed; }
    bool postMouseNudge() override
    {
        const std::lock_guard hold(lock_);
        events.push_back("nudge");
        return true;
    }
    std::unique_ptr<KeyEntry> beginEntry(const LockScreenFacts& facts) override
    {
        const std::lock_guard hold(lock_);
        ++entries;
        if (!entryOpens)
            return nullptr;
        mostEntriesAtOnce = std::max(mostEntriesAtOnce, ++entriesAlive_);
        return std::make_unique<Entry>(*this, facts);
    }

    std::vector<std::string> keys() const
    {
        std::vector<std::string> out;
        for (auto& e : events)
            if (e != "nudge")
                out.push_back(e);
        return out;
    }

    bool allowed = true;
    bool entryOpens = true;
    // Whether a key of the layout types "a".
    bool selectAll = true;
    std::set<char32_t> untypable;
    // What the entry says of an untypable password.
    Untypable whyUntypable = Untypable::character;
    int failAt = -1;
    // The key event with this index finds that someone else typed.
    int othersTypeAt = -1;
    KeyPost failWith = KeyPost::failed;
    // The key event with this index finds the keyboard map changed, once.
    int keymapChangesAt = -1;
    // Whether the entry wakes the lock screen after Return, recorded as "wake".
    bool wakes = false;
    std::function<void()> onKey;
    std::vector<std::string> events;
    int entries = 0;
    // The most entries alive at one time.
    int mostEntriesAtOnce = 0;

private:
    class Entry final : public KeyEntry {
    public:
        Entry(FakeKeyInput& input, const LockScreenFacts& facts) : input_(input), facts_(facts) {}
        ~Entry() override
        {
            const std::lock_guard hold(input_.lock_);
            --input_.entriesAlive_;
        }
        bool canType(const std::u32string& text) override
        {
            for (char32_t cp : text)
                if (input_.untypable.count(cp))
                    return false;
            return true;
        }
        Untypable whyUntypable() const override { return input_.whyUntypable; }
        bool lockScreenInFront() override { return input_.inFront(facts_); }
        KeyPost postClearField() override
        {
            if (!input_.selectAll) {
                for (int i = 0; i < 64; ++i)
                    if (const auto posted = input_.record(facts_, "backspace");
                        posted != KeyPost::sent)
                        return posted;
                return KeyPost::sent;
            }
            const auto selected = input_.record(facts_, "ctrl+a");
            return selected == KeyPost::sent ? input_.record(facts_, "backspace") : selected;
        }
        KeyPost postKey(NamedKey key) override
        {
            return input_.record(facts_, key == NamedKey::backspace ? "backspace" : "return");
        }
        KeyPost postCharacter(char32_t cp) override
        {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(cp));
            return input_.record(facts_, buffer);
        }
        KeyPost postWake() override
        {
            return input_.wakes ? input_.record(facts_, "wake") : KeyPost::notInFront;
        }

    private:
        FakeKeyInput& input_;
        const LockScreenFacts& facts_;
    };

    static bool inFront(const LockScreenFacts& facts)
    {
        return facts.sessionActive() && facts.lockedHint();
    }
    KeyPost record(const LockScreenFacts& facts, std::string event)
    {
        const std::lock_guard hold(lock_);
        if (!inFront(facts))
            return KeyPost::notInFront;
        if (failAt >= 0 && keyCount_ >= failAt)
            return failWith;
        if (othersTypeAt >= 0 && keyCount_ >= othersTypeAt)
            return KeyPost::othersTyping;
        if (keymapChangesAt >= 0 && keyCount_ == keymapChangesAt) {
            keymapChangesAt = -1;
            return KeyPost::keymapChanged;
        }
        ++keyCount_;
        events.push_back(std::move(event));
        if (onKey)
            onKey();
        return KeyPost::sent;
    }
    int keyCount_ = 0;
    int entriesAlive_ = 0;
    FakeLock lock_;
};

} // namespace kestran
