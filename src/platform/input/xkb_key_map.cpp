#include "platform/input/xkb_key_map.h"

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <vector>

namespace kestran {

namespace {

xkb_keymap* km(void* k)
{
    return static_cast<xkb_keymap*>(k);
}

// The first key whose plain level is the keysym in one of the first `layouts` layouts, and the
// modifiers it sets when held there.
std::pair<std::uint32_t, std::uint32_t> modifierKey(xkb_keymap* keymap, xkb_keysym_t sym,
                                                    xkb_layout_index_t layouts = 1)
{
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
        for (xkb_keycode_t kc = xkb_keymap_min_keycode(keymap);
             kc <= xkb_keymap_max_keycode(keymap); ++kc) {
            const xkb_keysym_t* syms = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(keymap, kc, layout, 0, &syms);
            if (count == 1 && syms[0] == sym) {
                xkb_state* state = xkb_state_new(keymap);
                xkb_state_update_mask(state, 0, 0, 0, 0, 0, layout);
                xkb_state_update_key(state, kc, XKB_KEY_DOWN);
                const auto mask = xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED);
                xkb_state_unref(state);
                return {kc, mask};
            }
        }
    }
    return {0, 0};
}

// Whether holding the key sets exactly `mask` in every layout, and letting it go leaves nothing
// latched, locked or switched: a key to hold for those modifiers whatever the group.
bool holdsJust(xkb_keymap* keymap, xkb_keycode_t kc, xkb_mod_mask_t mask)
{
    bool holds = true;
    xkb_state* state = xkb_state_new(keymap);
    for (xkb_layout_index_t layout = 0; holds && layout < xkb_keymap_num_layouts(keymap);
         ++layout) {
        xkb_state_update_mask(state, 0, 0, 0, 0, 0, layout);
        auto stands = [&](xkb_mod_mask_t mods) {
            return xkb_state_serialize_mods(state, XKB_STATE_MODS_EFFECTIVE) == mods &&
                   xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE) == layout;
        };
        xkb_state_update_key(state, kc, XKB_KEY_DOWN);
        holds = stands(mask);
        xkb_state_update_key(state, kc, XKB_KEY_UP);
        holds = holds && stands(0);
    }
    xkb_state_unref(state);
    return holds;
}

// The key to hold for `mask`: the first whose plain level is `sym` (Shift_L), else any that sets
// just those modifiers (Shift_R where the left Shift switches the group); 0 if none.
std::uint32_t keyHolding(xkb_keymap* keymap, xkb_mod_mask_t mask, xkb_keysym_t sym)
{
    if (!mask)
        return 0;
    std::uint32_t any = 0;
    for (xkb_keycode_t kc = xkb_keymap_min_keycode(keymap); kc <= xkb_keymap_max_keycode(keymap);
         ++kc) {
        if (!holdsJust(keymap, kc, mask))
            continue;
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap, kc, 0, 0, &syms) == 1 && syms[0] == sym)
            return kc;
        if (!any)
            any = kc;
    }
    return any;
}

// Whether the key's plain level is a keypad keysym (KP_1, KP_Multiply, …).
bool isKeypadKey(xkb_keymap* keymap, xkb_keycode_t kc)
{
    const xkb_keysym_t* syms = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(keymap, kc, 0, 0, &syms);
    return count >= 1 && syms[0] >= XKB_KEY_KP_Space && syms[0] <= XKB_KEY_KP_9;
}

} // namespace

std::unique_ptr<XkbKeyMap> XkbKeyMap::adopt(void* context, void* keymap)
{
    if (!keymap) {
        xkb_context_unref(static_cast<xkb_context*>(context));
        return nullptr;
    }
    std::unique_ptr<XkbKeyMap> map(new XkbKeyMap);
    map->context_ = context;
    map->keymap_ = keymap;
    map->scratch_ = xkb_state_new(km(keymap));
    if (!map->scratch_)
        return nullptr;
    const xkb_mod_index_t shift = xkb_keymap_mod_get_index(km(keymap), XKB_MOD_NAME_SHIFT);
    map->shiftMask_ = shift == XKB_MOD_INVALID ? 0 : 1u << shift;
    map->shiftKey_ = keyHolding(km(keymap), map->shiftMask_, XKB_KEY_Shift_L);
    map->level3Mask_ =
        modifierKey(km(keymap), XKB_KEY_ISO_Level3_Shift, xkb_keymap_num_layouts(km(keymap)))
            .second;
    map->level3Key_ = keyHolding(km(keymap), map->level3Mask_, XKB_KEY_ISO_Level3_Shift);
    // Held, a lock key sets what it locks.
    map->numLockMask_ = modifierKey(km(keymap), XKB_KEY_Num_Lock).second;
    const xkb_mod_index_t caps = xkb_keymap_mod_get_index(km(keymap), XKB_MOD_NAME_CAPS);
    map->capsLockMask_ = caps == XKB_MOD_INVALID ? 0 : 1u << caps;
    return map;
}

std::unique_ptr<XkbKeyMap> XkbKeyMap::compile(const Names& names, std::uint32_t lastKey)
{
    auto* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!context)
        return nullptr;
    auto text = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
    const xkb_rule_names rmlvo{text(names.rules), text(names.model), text(names.layout),
                               text(names.variant), text(names.options)};
    auto map =
        adopt(context, xkb_keymap_new_from_names(context, &rmlvo, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (map)
        map->lastKey_ = lastKey;
    return map;
}

std::unique_ptr<XkbKeyMap> XkbKeyMap::fromServer(xcb_connection_t* connection,
                                                 std::int32_t* deviceId)
{
    if (!xkb_x11_setup_xkb_extension(
            connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return nullptr;
    const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (device < 0)
        return nullptr;
    auto* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!context)
        return nullptr;
    if (deviceId)
        *deviceId = device;
    return adopt(context, xkb_x11_keymap_new_from_device(context, connection, device,
                                                         XKB_KEYMAP_COMPILE_NO_FLAGS));
}

XkbKeyMap::~XkbKeyMap()
{
    if (scratch_)
        xkb_state_unref(static_cast<xkb_state*>(scratch_));
    if (keymap_)
        xkb_keymap_unref(km(keymap_));
    if (context_)
        xkb_context_unref(static_cast<xkb_context*>(context_));
}

std::optional<KeyStroke> XkbKeyMap::strokeFor(char32_t codePoint, KeyboardState state) const
{
    if (codePoint == 0)
        return std::nullopt;
    xkb_keymap* keymap = km(keymap_);
    auto* scratch = static_cast<xkb_state*>(scratch_);
    struct Held {
        bool shift, level3;
    };
    // Cheapest first: a plain key, then with Shift, with AltGr, with both; the keypad only for
    // what no other key types.
    const Held tries[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const bool keypad : {false, true}) {
        for (const auto held : tries) {
            if ((held.shift && !shiftKey_) || (held.level3 && !level3Key_))
                continue;
            const xkb_mod_mask_t depressed =
                (held.shift ? shiftMask_ : 0) | (held.level3 ? level3Mask_ : 0);
            xkb_state_update_mask(scratch, depressed, 0, state.lockedMods, 0, 0, state.group);
            const xkb_keycode_t last = std::min(xkb_keymap_max_keycode(keymap), lastKey_);
            for (xkb_keycode_t kc = xkb_keymap_min_keycode(keymap); kc <= last; ++kc) {
                if (kc == shiftKey_ || kc == level3Key_ || isKeypadKey(keymap, kc) != keypad)
                    continue;
                if (xkb_state_key_get_utf32(scratch, kc) == codePoint)
                    return KeyStroke{kc, held.shift, held.level3};
            }
        }
    }
    return std::nullopt;
}

std::optional<KeyboardState> XkbKeyMap::stateToType(const std::u32string& text,
                                                    KeyboardState now) const
{
    const std::uint32_t locks = now.lockedMods & numLockMask_;
    std::vector<std::uint32_t> lockChoices{locks};
    if (numLockMask_ && !(locks & numLockMask_))
        lockChoices.push_back(locks | numLockMask_);
    std::vector<std::uint32_t> groups{now.group};
    for (std::uint32_t group = 0; group < layoutCount(); ++group) {
        if (group != now.group)
            groups.push_back(group);
    }
    for (const std::uint32_t group : groups) {
        for (const std::uint32_t lockedMods : lockChoices) {
            const KeyboardState state{group, lockedMods};
            if (std::all_of(text.begin(), text.end(),
                            [&](char32_t cp) { return strokeFor(cp, state).has_value(); }))
                return state;
        }
    }
    return std::nullopt;
}

std::uint32_t XkbKeyMap::layoutCount() const
{
    return xkb_keymap_num_layouts(km(keymap_));
}

std::uint32_t XkbKeyMap::keyFor(std::uint32_t keysym) const
{
    return modifierKey(km(keymap_), keysym).first;
}

std::uint32_t XkbKeyMap::keyNamed(const char* name) const
{
    const xkb_keycode_t kc = xkb_keymap_key_by_name(km(keymap_), name);
    return kc == XKB_KEYCODE_INVALID ? 0 : kc;
}

} // namespace kestran
