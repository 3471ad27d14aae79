#include "platform/input/x11_spare_keys.h"

#include "platform/session/x11_reply.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace kestran {

namespace {

constexpr std::uint32_t kNoSymbol = 0;
// The keysym on both levels: a single one would be read as a lowercase letter's pair.
constexpr std::uint8_t kLevels = 2;

} // namespace

X11SpareKeys::~X11SpareKeys()
{
    if (bound_.empty())
        return;
    const auto* setup = xcb_get_setup(c_);
    const auto first = setup->min_keycode;
    const auto count = std::uint8_t(setup->max_keycode - first + 1);
    const auto map =
        x11Reply(c_, xcb_get_keyboard_mapping(c_, first, count), &xcb_get_keyboard_mapping_reply);
    for (const auto& [keysym, keycode] : bound_) {
        // Another program may have loaded a keyboard map meanwhile: its keys stay as it made
        // them.
        if (map) {
            const auto perKey = map->keysyms_per_keycode;
            const auto* syms = xcb_get_keyboard_mapping_keysyms(map.get());
            if (perKey == 0 || syms[std::size_t(keycode - first) * perKey] != keysym)
                continue;
        }
        setKey(keycode, kNoSymbol);
    }
}

bool X11SpareKeys::bind(const std::vector<std::uint32_t>& keysyms)
{
    std::vector<std::uint32_t> wanted;
    for (const auto keysym : keysyms) {
        if (!bound_.contains(keysym) &&
            std::find(wanted.begin(), wanted.end(), keysym) == wanted.end())
            wanted.push_back(keysym);
    }
    if (wanted.empty())
        return true;
    const auto spare = unusedKeys();
    if (spare.size() < wanted.size())
        return false;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (!setKey(spare[i], wanted[i]))
            return false;
        bound_[wanted[i]] = spare[i];
    }
    return true;
}

std::optional<std::uint32_t> X11SpareKeys::keyFor(std::uint32_t keysym) const
{
    const auto it = bound_.find(keysym);
    if (it == bound_.end())
        return std::nullopt;
    return it->second;
}

std::vector<std::uint8_t> X11SpareKeys::unusedKeys()
{
    const auto* setup = xcb_get_setup(c_);
    const auto first = setup->min_keycode;
    const auto count = std::uint8_t(setup->max_keycode - first + 1);
    const auto map =
        x11Reply(c_, xcb_get_keyboard_mapping(c_, first, count), &xcb_get_keyboard_mapping_reply);
    std::vector<std::uint8_t> unused;
    if (!map || map->keysyms_per_keycode == 0)
        return unused;
    const auto perKey = map->keysyms_per_keycode;
    const auto* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    // From the top: the keys a keyboard has lie low.
    for (int key = count - 1; key >= 0; --key) {
        const auto* own = syms + std::size_t(key) * perKey;
        if (std::all_of(own, own + perKey, [](std::uint32_t s) { return s == kNoSymbol; }))
            unused.push_back(std::uint8_t(first + key));
    }
    return unused;
}

bool X11SpareKeys::setKey(std::uint8_t keycode, std::uint32_t keysym)
{
    std::array<std::uint32_t, kLevels> syms{};
    syms.fill(keysym);
    auto* error = xcb_request_check(
        c_, xcb_change_keyboard_mapping_checked(c_, 1, keycode, kLevels, syms.data()));
    const bool set = error == nullptr;
    std::free(error);
    return set;
}

} // namespace kestran
