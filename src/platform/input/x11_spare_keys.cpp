#include "platform/input/x11_spare_keys.h"

#include "platform/session/x11_reply.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

namespace kestran {

namespace {

constexpr std::uint32_t kNoSymbol = 0;
// The keysym on both levels: a single one would be read as a lowercase letter's pair.
constexpr std::uint8_t kLevels = 2;

} // namespace

std::optional<std::uint8_t> X11SpareKeys::bind(std::uint32_t keysym)
{
    letGo();
    const auto spare = unusedKeys();
    if (spare.empty() || !setKey(spare.front(), keysym))
        return std::nullopt;
    bound_ = Bound{spare.front(), keysym};
    return spare.front();
}

void X11SpareKeys::letGo()
{
    if (!bound_)
        return;
    const auto [keycode, keysym] = *std::exchange(bound_, std::nullopt);
    // Another program may have loaded a keyboard map meanwhile: its keys stay as it made them.
    const auto map = readMap();
    if (map && map->levelsOf(keycode)[0] != keysym)
        return;
    setKey(keycode, kNoSymbol);
}

std::optional<X11SpareKeys::KeyMap> X11SpareKeys::readMap()
{
    const auto* setup = xcb_get_setup(c_);
    KeyMap map;
    map.first = setup->min_keycode;
    map.count = std::uint8_t(setup->max_keycode - map.first + 1);
    const auto reply = x11Reply(c_, xcb_get_keyboard_mapping(c_, map.first, map.count),
                                &xcb_get_keyboard_mapping_reply);
    if (!reply || reply->keysyms_per_keycode == 0)
        return std::nullopt;
    map.perKey = reply->keysyms_per_keycode;
    const auto* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    map.syms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
    if (map.syms.size() < std::size_t(map.count) * map.perKey)
        return std::nullopt;
    return map;
}

std::vector<std::uint8_t> X11SpareKeys::unusedKeys()
{
    std::vector<std::uint8_t> unused;
    const auto map = readMap();
    if (!map)
        return unused;
    // From the top: the keys a keyboard has lie low.
    for (int key = map->first + map->count - 1; key >= map->first; --key) {
        const auto levels = map->levelsOf(std::uint8_t(key));
        if (std::all_of(levels.begin(), levels.end(), [](auto s) { return s == kNoSymbol; }))
            unused.push_back(std::uint8_t(key));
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
