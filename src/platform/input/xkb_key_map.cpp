#include "platform/input/xkb_key_map.h"

#include <xkbcommon/xkbcommon.h>

#include <fstream>
#include <tuple>
#include <vector>

namespace kestran {

namespace {

xkb_keymap* km(void* k)
{
    return static_cast<xkb_keymap*>(k);
}

// The key whose first level is the keysym, and the modifiers it sets when held.
std::pair<std::uint32_t, std::uint32_t> modifierKey(xkb_keymap* keymap, xkb_keysym_t sym)
{
    for (xkb_keycode_t kc = xkb_keymap_min_keycode(keymap); kc <= xkb_keymap_max_keycode(keymap);
         ++kc) {
        const xkb_keysym_t* syms = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(keymap, kc, 0, 0, &syms);
        if (count == 1 && syms[0] == sym) {
            xkb_state* state = xkb_state_new(keymap);
            xkb_state_update_key(state, kc, XKB_KEY_DOWN);
            const auto mask = xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED);
            xkb_state_unref(state);
            return {kc, mask};
        }
    }
    return {0, 0};
}

} // namespace

std::unique_ptr<XkbKeyMap> XkbKeyMap::compile(const Names& names)
{
    std::unique_ptr<XkbKeyMap> map(new XkbKeyMap);
    auto* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!context)
        return nullptr;
    map->context_ = context;
    auto text = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
    const xkb_rule_names rmlvo{text(names.rules), text(names.model), text(names.layout),
                               text(names.variant), text(names.options)};
    map->keymap_ = xkb_keymap_new_from_names(context, &rmlvo, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!map->keymap_)
        return nullptr;
    std::tie(map->shiftKey_, map->shiftMask_) = modifierKey(km(map->keymap_), XKB_KEY_Shift_L);
    std::tie(map->level3Key_, map->level3Mask_) =
        modifierKey(km(map->keymap_), XKB_KEY_ISO_Level3_Shift);
    return map;
}

XkbKeyMap::~XkbKeyMap()
{
    if (keymap_)
        xkb_keymap_unref(km(keymap_));
    if (context_)
        xkb_context_unref(static_cast<xkb_context*>(context_));
}

std::optional<KeyStroke> XkbKeyMap::strokeFor(char32_t codePoint, std::uint32_t layout) const
{
    const xkb_keysym_t wanted = xkb_utf32_to_keysym(codePoint);
    if (wanted == XKB_KEY_NoSymbol)
        return std::nullopt;
    xkb_keymap* keymap = km(keymap_);
    std::optional<KeyStroke> best;
    int bestCost = 4;
    for (xkb_keycode_t kc = xkb_keymap_min_keycode(keymap); kc <= xkb_keymap_max_keycode(keymap);
         ++kc) {
        const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, kc);
        if (layouts == 0)
            continue;
        // Keys with fewer layouts repeat their last one, as the server does.
        const xkb_layout_index_t group = layout < layouts ? layout : layouts - 1;
        const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, kc, group);
        for (xkb_level_index_t level = 0; level < levels; ++level) {
            const xkb_keysym_t* syms = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(keymap, kc, group, level, &syms);
            if (count != 1 || syms[0] != wanted)
                continue;
            xkb_mod_mask_t masks[16];
            const std::size_t n =
                xkb_keymap_key_get_mods_for_level(keymap, kc, group, level, masks, 16);
            for (std::size_t i = 0; i < n; ++i) {
                const bool shift = shiftMask_ && (masks[i] & shiftMask_);
                const bool level3 = level3Mask_ && (masks[i] & level3Mask_);
                const xkb_mod_mask_t reachable =
                    (shift ? shiftMask_ : 0) | (level3 ? level3Mask_ : 0);
                if (masks[i] != reachable)
                    continue; // needs Caps Lock, Num Lock or another modifier
                const int cost = int(shift) + 2 * int(level3);
                if (cost < bestCost) {
                    bestCost = cost;
                    best = KeyStroke{kc, shift, level3};
                }
            }
        }
    }
    return best;
}

std::uint32_t XkbKeyMap::keyNamed(const char* name) const
{
    const xkb_keycode_t kc = xkb_keymap_key_by_name(km(keymap_), name);
    return kc == XKB_KEYCODE_INVALID ? 0 : kc;
}

XkbKeyMap::Names systemKeyboardNames()
{
    XkbKeyMap::Names names;
    std::ifstream file("/etc/default/keyboard");
    std::string line;
    while (std::getline(file, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (key == "XKBMODEL")
            names.model = value;
        else if (key == "XKBLAYOUT")
            names.layout = value;
        else if (key == "XKBVARIANT")
            names.variant = value;
        else if (key == "XKBOPTIONS")
            names.options = value;
    }
    return names;
}

} // namespace kestran
