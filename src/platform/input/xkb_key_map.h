#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kestran {

// The key (and modifiers) that produce one character, in XKB key codes (evdev code + 8).
struct KeyStroke {
    std::uint32_t keycode = 0;
    bool shift = false;
    bool level3 = false;
};

// A keyboard layout compiled by libxkbcommon from its rule names.
class XkbKeyMap {
public:
    struct Names {
        std::string rules, model, layout, variant, options;
    };

    // None when the names do not compile.
    static std::unique_ptr<XkbKeyMap> compile(const Names& names);
    ~XkbKeyMap();
    XkbKeyMap(const XkbKeyMap&) = delete;
    XkbKeyMap& operator=(const XkbKeyMap&) = delete;

    // The plainest way to type the code point with the given layout of the map, if any.
    std::optional<KeyStroke> strokeFor(char32_t codePoint, std::uint32_t layout = 0) const;
    // The key of a four-letter XKB key name ("AC01" is the key A of a US keyboard), 0 if none.
    std::uint32_t keyNamed(const char* name) const;
    std::uint32_t shiftKey() const { return shiftKey_; }
    std::uint32_t level3Key() const { return level3Key_; }

private:
    XkbKeyMap() = default;

    void* context_ = nullptr;
    void* keymap_ = nullptr;
    std::uint32_t shiftKey_ = 0;
    std::uint32_t level3Key_ = 0;
    std::uint32_t shiftMask_ = 0;
    std::uint32_t level3Mask_ = 0;
};

// The system's keyboard layout names (/etc/default/keyboard), empty fields where unset.
XkbKeyMap::Names systemKeyboardNames();

} // namespace kestran
