#pragma once

#include "platform/input/key_input.h"

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace kestran {

// Records every posted event as text ("ctrl+a", "backspace", "U+0061", "return", "nudge").
// `failAt` makes the event with that index (counting key events from 0) fail, and every later one.
class FakeKeyInput : public KeyInput {
public:
    bool permitted() override { return allowed; }
    bool postMouseNudge() override
    {
        events.push_back("nudge");
        return true;
    }
    bool postKey(NamedKey key, bool withControl) override
    {
        std::string name = key == NamedKey::a           ? "a"
                           : key == NamedKey::backspace ? "backspace"
                                                        : "return";
        return record(withControl ? "ctrl+" + name : name);
    }
    bool canType(char32_t cp) override { return !untypable.count(cp); }
    bool postCharacter(char32_t cp) override
    {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(cp));
        return record(buffer);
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
    std::set<char32_t> untypable;
    int failAt = -1;
    std::function<void()> onKey;
    std::vector<std::string> events;

private:
    bool record(std::string event)
    {
        if (failAt >= 0 && keyCount_ >= failAt)
            return false;
        ++keyCount_;
        events.push_back(std::move(event));
        if (onKey)
            onKey();
        return true;
    }
    int keyCount_ = 0;
};

} // namespace kestran
