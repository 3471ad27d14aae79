#include "platform/session/x11_lock_screen.h"

#include "platform/session/lock_screen_facts.h"
#include "platform/session/x11_reply.h"

#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>
// The header names a field `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kestran {

namespace {

std::string displayOf(const std::string& name)
{
    if (!name.empty())
        return name;
    const char* display = std::getenv("DISPLAY");
    return display ? display : "";
}

bool present(xcb_connection_t* c, xcb_extension_t* extension)
{
    const auto* data = xcb_get_extension_data(c, extension);
    return data && data->present;
}

X11GrabHistory::Mode modeOf(std::uint8_t mode)
{
    switch (mode) {
    case XCB_NOTIFY_MODE_GRAB:
        return X11GrabHistory::Mode::grab;
    case XCB_NOTIFY_MODE_UNGRAB:
        return X11GrabHistory::Mode::ungrab;
    case XCB_NOTIFY_MODE_WHILE_GRABBED:
        return X11GrabHistory::Mode::whileGrabbed;
    default:
        return X11GrabHistory::Mode::normal;
    }
}

// The window where the focus move starts or ends, or one on the way between.
X11GrabHistory::Place placeOf(std::uint8_t detail)
{
    return detail == XCB_NOTIFY_DETAIL_ANCESTOR || detail == XCB_NOTIFY_DETAIL_INFERIOR ||
                   detail == XCB_NOTIFY_DETAIL_NONLINEAR
               ? X11GrabHistory::Place::end
               : X11GrabHistory::Place::between;
}

// A real window, not None or PointerRoot.
bool isWindow(std::uint32_t focus)
{
    return focus != XCB_NONE && focus != XCB_INPUT_FOCUS_POINTER_ROOT;
}

} // namespace

std::shared_ptr<X11LockScreen> X11LockScreen::open(const std::string& displayName)
{
    const std::string name = displayOf(displayName);
    int screen = 0;
    xcb_connection_t* c = xcb_connect(name.empty() ? nullptr : name.c_str(), &screen);
    if (xcb_connection_has_error(c) || !present(c, &xcb_test_id) || !present(c, &xcb_res_id)) {
        xcb_disconnect(c);
        return nullptr;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen && it.rem > 0; ++i)
        xcb_screen_next(&it);
    if (it.rem == 0) {
        xcb_disconnect(c);
        return nullptr;
    }
    return std::shared_ptr<X11LockScreen>(new X11LockScreen(c, it.data->root));
}

X11LockScreen::X11LockScreen(xcb_connection_t* c, std::uint32_t root) : c_(c), root_(root)
{
    // Selected before the windows already there are looked at, so that none is missed.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE |
                               XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
    // Every key press of every keyboard, grabbed or not: the entry counts the ones it did not
    // send.
    if (const auto* xinput = xcb_get_extension_data(c_, &xcb_input_id); xinput && xinput->present) {
        if (x11Reply(c_, xcb_input_xi_query_version(c_, 2, 2), &xcb_input_xi_query_version_reply)) {
            xinputOpcode_ = xinput->major_opcode;
            struct {
                xcb_input_event_mask_t head;
                std::uint32_t bits;
            } select{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS};
            xcb_input_xi_select_events(c_, root_, 1, &select.head);
        }
    }
    statusAtom_ = atom("_SCREENSAVER_STATUS");
    lockAtom_ = atom("LOCK");
    std::lock_guard lock(mutex_);
    if (const auto tree = x11Reply(c_, xcb_query_tree(c_, root_), &xcb_query_tree_reply)) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        for (int i = 0; i < count; ++i) {
            watchFocusOf(children[i]);
            grabs_.windowSeenAtStart(children[i]);
            const auto attributes = x11Reply(c_, xcb_get_window_attributes(c_, children[i]),
                                             &xcb_get_window_attributes_reply);
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                windows_[children[i]] = ownerOf(children[i]);
        }
    }
    xscreensaverLocked_ = xscreensaverLocked();
    publishedUp_ = upNow();
}

X11LockScreen::~X11LockScreen()
{
    xcb_disconnect(c_);
}

int X11LockScreen::fd() const
{
    return xcb_get_file_descriptor(c_);
}

bool X11LockScreen::lockerWithoutKeyboard() const
{
    std::lock_guard lock(mutex_);
    return lockerWithoutKeyboard_;
}

bool X11LockScreen::heldByAnEndedProcess() const
{
    std::lock_guard lock(mutex_);
    return heldByAnEndedProcess_;
}

bool X11LockScreen::lost() const
{
    return xcb_connection_has_error(c_) != 0;
}

void X11LockScreen::drain()
{
    bool up = false;
    {
        std::lock_guard lock(mutex_);
        readQueued();
        up = upNow();
        if (up == publishedUp_)
            return;
        publishedUp_ = up;
    }
    if (onChange)
        onChange(up);
}

bool X11LockScreen::lockerUp() const
{
    std::lock_guard lock(mutex_);
    return upNow();
}

std::uint64_t X11LockScreen::keyPresses()
{
    std::lock_guard lock(mutex_);
    // Every press before this moment is counted once the reply is in.
    x11Reply(c_, xcb_get_input_focus(c_), &xcb_get_input_focus_reply);
    readQueued();
    return keyPresses_;
}

void X11LockScreen::releaseKeys(const std::vector<std::uint32_t>& keycodes)
{
    std::lock_guard lock(mutex_);
    xcb_grab_server(c_);
    const auto focusReply = x11Reply(c_, xcb_get_input_focus(c_), &xcb_get_input_focus_reply);
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_NONE, XCB_NONE, XCB_CURRENT_TIME);
    for (const auto keycode : keycodes)
        xcb_test_fake_input(c_, XCB_KEY_RELEASE, std::uint8_t(keycode), XCB_CURRENT_TIME, XCB_NONE,
                            0, 0, 0);
    if (focusReply)
        restoreFocus(focusReply->focus, focusReply->revert_to);
    xcb_ungrab_server(c_);
    x11Reply(c_, xcb_get_input_focus(c_), &xcb_get_input_focus_reply);
    readQueued();
}

void X11LockScreen::restoreFocus(std::uint32_t focus, std::uint8_t revertTo)
{
    // Back where it was; to the pointer's window where that window has gone.
    if (auto* error = xcb_request_check(
            c_, xcb_set_input_focus_checked(c_, revertTo, focus, XCB_CURRENT_TIME))) {
        std::free(error);
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT,
                            XCB_CURRENT_TIME);
    }
}

bool X11LockScreen::upNow() const
{
    if (xcb_connection_has_error(c_))
        return false;
    for (const auto& [window, info] : windows_) {
        if (info.kind == KnownLockers::Kind::locker ||
            (info.kind == KnownLockers::Kind::xscreensaver && xscreensaverLocked_))
            return true;
    }
    return false;
}

bool X11LockScreen::readQueued()
{
    bool read = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
        handle(event);
        std::free(event);
        read = true;
    }
    return read;
}

void X11LockScreen::handle(const void* raw)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(raw);
    switch (event->response_type & 0x7f) {
    case XCB_CREATE_NOTIFY: {
        const auto* create = static_cast<const xcb_create_notify_event_t*>(raw);
        if (create->parent != root_)
            return;
        watchFocusOf(create->window);
        grabs_.windowCreated(create->window);
        return;
    }
    case XCB_MAP_NOTIFY: {
        const auto* map = static_cast<const xcb_map_notify_event_t*>(raw);
        if (map->event != root_)
            return;
        windows_[map->window] = ownerOf(map->window);
        ++changes_;
        return;
    }
    case XCB_UNMAP_NOTIFY:
    case XCB_DESTROY_NOTIFY: {
        // Both events begin with the same fields: the window told of, then the window gone.
        const auto* gone = static_cast<const xcb_unmap_notify_event_t*>(raw);
        if (gone->event != root_)
            return;
        if ((event->response_type & 0x7f) == XCB_DESTROY_NOTIFY)
            grabs_.windowDestroyed(gone->window);
        windows_.erase(gone->window);
        ++changes_;
        return;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto* property = static_cast<const xcb_property_notify_event_t*>(raw);
        if (property->window == root_ && statusAtom_ && property->atom == statusAtom_) {
            xscreensaverLocked_ = xscreensaverLocked();
            ++changes_;
        }
        return;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
        const auto* focus = static_cast<const xcb_focus_in_event_t*>(raw);
        grabs_.focusMoved((event->response_type & 0x7f) == XCB_FOCUS_IN, modeOf(focus->mode),
                          focus->event, placeOf(focus->detail), root_);
        ++changes_;
        return;
    }
    case XCB_GE_GENERIC: {
        const auto* generic = static_cast<const xcb_ge_generic_event_t*>(raw);
        if (xinputOpcode_ && generic->extension == xinputOpcode_ &&
            generic->event_type == XCB_INPUT_RAW_KEY_PRESS)
            ++keyPresses_;
        return;
    }
    case XCB_MAPPING_NOTIFY: {
        const auto* mapping = static_cast<const xcb_mapping_notify_event_t*>(raw);
        if (!keymapWatched_ || mapping->request == XCB_MAPPING_POINTER)
            return;
        if (mapping->request == XCB_MAPPING_KEYBOARD &&
            onlySpare(mapping->first_keycode, mapping->count))
            return;
        ++keymapChanges_;
        return;
    }
    default:
        if (xkbEvents_ && (event->response_type & 0x7f) == xkbEvents_)
            keyboardMapEvent(raw);
        return;
    }
}

void X11LockScreen::watchFocusOf(std::uint32_t window)
{
    // Our own selection on another client's window: theirs stays as it is.
    const std::uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, &mask);
}

X11LockScreen::Window X11LockScreen::windowInfo(std::uint32_t window)
{
    // A window belongs to the client that made it as long as it exists.
    const auto known = windows_.find(window);
    return known != windows_.end() ? known->second : ownerOf(window);
}

X11LockScreen::Window X11LockScreen::ownerOf(std::uint32_t window)
{
    const auto pid = ownerPid(window);
    if (!pid)
        return {};
    auto program = KnownLockers::programOf(pid_t(*pid));
    const auto kind = program ? KnownLockers::kindOf(*program) : std::nullopt;
    if (!kind)
        return {std::nullopt, std::nullopt, pid_t(*pid)};
    return {std::move(program), kind, pid_t(*pid)};
}

std::optional<std::uint32_t> X11LockScreen::ownerPid(std::uint32_t window)
{
    const xcb_res_client_id_spec_t wanted{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    const auto ids =
        x11Reply(c_, xcb_res_query_client_ids(c_, 1, &wanted), &xcb_res_query_client_ids_reply);
    if (!ids)
        return std::nullopt;
    for (auto it = xcb_res_query_client_ids_ids_iterator(ids.get()); it.rem > 0;
         xcb_res_client_id_value_next(&it)) {
        // The id asked for, and the length in bytes of its value: one process id.
        const auto& [id, length] = *it.data;
        if ((id.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && length == sizeof(std::uint32_t))
            return *xcb_res_client_id_value_value(it.data);
    }
    return std::nullopt;
}

bool X11LockScreen::xscreensaverLocked()
{
    // xscreensaver keeps its state as the first number of _SCREENSAVER_STATUS: the atom LOCK,
    // BLANK, or 0.
    if (!statusAtom_ || !lockAtom_)
        return false;
    const auto status =
        x11Reply(c_, xcb_get_property(c_, 0, root_, statusAtom_, XCB_ATOM_INTEGER, 0, 1),
                 &xcb_get_property_reply);
    if (!status || status->format != 32 || xcb_get_property_value_length(status.get()) < 4)
        return false;
    std::uint32_t state = 0;
    std::memcpy(&state, xcb_get_property_value(status.get()), sizeof state);
    return state == lockAtom_;
}

std::uint32_t X11LockScreen::atom(const char* name)
{
    const auto reply = x11Reply(c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(name)), name),
                                &xcb_intern_atom_reply);
    return reply ? reply->atom : 0;
}

X11LockScreen::Keyboard X11LockScreen::keyboardOf(std::uint32_t on)
{
    const auto grab = x11Reply(
        c_,
        xcb_grab_keyboard(c_, 0, on, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        &xcb_grab_keyboard_reply);
    if (!grab)
        return Keyboard::unknown;
    switch (grab->status) {
    case XCB_GRAB_STATUS_SUCCESS:
        // Free: ours for a moment only.
        xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
        grabs_.keyboardFree();
        return Keyboard::free;
    case XCB_GRAB_STATUS_ALREADY_GRABBED:
        grabs_.keyboardHeld();
        return Keyboard::held;
    default:
        // Frozen by another client's grab: the keys would wait in the server and all go, later,
        // to whatever is focused then.
        return Keyboard::unknown;
    }
}

std::optional<X11LockScreen::InFront>
X11LockScreen::check(const LockScreenFacts& facts, std::uint32_t focus, std::uint32_t probeOn)
{
    lockerWithoutKeyboard_ = false;
    heldByAnEndedProcess_ = false;
    recheckAt_.reset();
    if (!facts.sessionActive())
        return std::nullopt;
    // The lockers' windows, as the server lists them now.
    std::vector<std::uint32_t> lockers;
    std::vector<std::uint32_t> mapped;
    std::vector<std::uint32_t> unmapped;
    bool xscreensaver = false;
    if (const auto tree = x11Reply(c_, xcb_query_tree(c_, root_), &xcb_query_tree_reply)) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        std::vector<xcb_get_window_attributes_cookie_t> asked;
        asked.reserve(std::size_t(count));
        for (int i = 0; i < count; ++i)
            asked.push_back(xcb_get_window_attributes(c_, children[i]));
        for (int i = 0; i < count; ++i) {
            const auto attributes =
                x11Reply(c_, asked[std::size_t(i)], &xcb_get_window_attributes_reply);
            if (!attributes)
                continue;
            if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
                unmapped.push_back(children[i]);
                continue;
            }
            // Mapped, whether or not its event has been read yet.
            mapped.push_back(children[i]);
            auto known = windows_.find(children[i]);
            if (known == windows_.end())
                known = windows_.emplace(children[i], ownerOf(children[i])).first;
            const auto kind = known->second.kind;
            if (kind == KnownLockers::Kind::locker)
                lockers.push_back(children[i]);
            else if (kind == KnownLockers::Kind::xscreensaver) {
                lockers.push_back(children[i]);
                xscreensaver = true;
            }
        }
    }
    const bool xscreensaverLocks = xscreensaver && xscreensaverLocked();
    if (xscreensaver && !xscreensaverLocks) {
        std::erase_if(lockers, [&](std::uint32_t window) {
            return windows_[window].kind == KnownLockers::Kind::xscreensaver;
        });
    }
    if (lockers.empty() && !facts.lockedHint()) {
        heldByAnEndedProcess_ =
            ownerEndedWithoutHeirs(mapped) && keyboardOf(probeOn) == Keyboard::held;
        return std::nullopt;
    }
    // The windows a locker's grab may follow: xscreensaver's daemon grabs on a window it never
    // maps, before its drawing process has made the one on screen.
    auto tiedTo = lockers;
    if (xscreensaverLocks) {
        for (const auto window : unmapped)
            if (windowInfo(window).kind == KnownLockers::Kind::xscreensaver)
                tiedTo.push_back(window);
    }
    const auto keyboard = keyboardOf(probeOn);
    lockerWithoutKeyboard_ = !lockers.empty() && keyboard != Keyboard::free;
    if (keyboard != Keyboard::held)
        return std::nullopt;
    // What the server did before it answered: a grab that ended meanwhile, say.
    x11Reply(c_, xcb_get_input_focus(c_), &xcb_get_input_focus_reply);
    readQueued();

    const auto isLockers = [&](std::uint32_t window) {
        return window == root_ || windowInfo(window).kind.has_value();
    };
    const auto focusIsLockers = [&] { return isWindow(focus) && ownerOf(focus).kind.has_value(); };
    for (const auto window : tiedTo) {
        if (grabs_.mayBeLockers(window, isLockers, focusIsLockers) && grabIsLockersOwn(window)) {
            lockerWithoutKeyboard_ = false;
            return InFront{windowInfo(window).locker, keyPresses_, window, keymapChanges_};
        }
    }
    if (facts.lockedHint())
        return InFront{std::nullopt, keyPresses_, 0, keymapChanges_};
    heldByAnEndedProcess_ = ownerEndedWithoutHeirs(mapped);
    return std::nullopt;
}

bool X11LockScreen::ownerEndedWithoutHeirs(const std::vector<std::uint32_t>& windows)
{
    return std::any_of(windows.begin(), windows.end(), [&](std::uint32_t window) {
        const auto pid = windowInfo(window).pid;
        return pid && KnownLockers::endedWithoutHeirs(*pid);
    });
}

bool X11LockScreen::grabIsLockersOwn(std::uint32_t window)
{
    const auto locker = windowInfo(window).locker;
    if (!locker)
        return false;
    const auto tie = KnownLockers::grabTieOf(*locker);
    switch (tie.how) {
    case KnownLockers::OwnGrab::shownAfter:
        return true;
    case KnownLockers::OwnGrab::secondClient:
        if (secondClientOf(window, *locker))
            return true;
        recheckIn(0.05);
        return false;
    case KnownLockers::OwnGrab::outlasts: {
        // A locker whose grab another client took has given up and ended by now, its window
        // with it.
        const double left = tie.triesForSeconds - grabs_.heldSeconds();
        if (left <= 0)
            return true;
        recheckIn(left);
        return false;
    }
    }
    return false;
}

// Where the process that made the window has ended, the program its heirs run now (plain i3lock
// forks away once it holds its grabs); else another process of the program that it started and
// that opened a connection of its own (i3lock's, which keeps its window on top, starts then).
bool X11LockScreen::secondClientOf(std::uint32_t window, const std::string& program)
{
    const auto owner = ownerPid(window);
    if (!owner)
        return false;
    if (KnownLockers::hasEnded(pid_t(*owner)))
        return KnownLockers::programOf(pid_t(*owner)) == program;
    const auto clients = x11Reply(c_, xcb_res_query_clients(c_), &xcb_res_query_clients_reply);
    if (!clients)
        return false;
    std::vector<xcb_res_client_id_spec_t> wanted;
    for (auto it = xcb_res_query_clients_clients_iterator(clients.get()); it.rem > 0;
         xcb_res_client_next(&it))
        wanted.push_back({it.data->resource_base, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID});
    const auto ids =
        x11Reply(c_, xcb_res_query_client_ids(c_, std::uint32_t(wanted.size()), wanted.data()),
                 &xcb_res_query_client_ids_reply);
    if (!ids)
        return false;
    for (auto it = xcb_res_query_client_ids_ids_iterator(ids.get()); it.rem > 0;
         xcb_res_client_id_value_next(&it)) {
        const auto& [id, length] = *it.data;
        if (!(id.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) || length != sizeof(std::uint32_t))
            continue;
        const auto pid = *xcb_res_client_id_value_value(it.data);
        if (pid != *owner && KnownLockers::startedBy(pid_t(pid), pid_t(*owner), program))
            return true;
    }
    return false;
}

void X11LockScreen::recheckIn(double seconds)
{
    const auto at = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(seconds));
    if (!recheckAt_ || at < *recheckAt_)
        recheckAt_ = at;
}

bool X11LockScreen::inFront(const LockScreenFacts& facts)
{
    std::unique_lock lock(mutex_);
    if (xcb_connection_has_error(c_))
        return false;
    // What came since the last answer; the same answer while nothing it depends on changed, so
    // that a wait takes the focus from no window over and over.
    const auto focusReply = x11Reply(c_, xcb_get_input_focus(c_), &xcb_get_input_focus_reply);
    const bool read = readQueued();
    if (!focusReply)
        return false;
    const Asked now{changes_, focusReply->focus, facts.sessionActive(), facts.lockedHint(), false};
    const bool due = recheckAt_ && std::chrono::steady_clock::now() >= *recheckAt_;
    if (!lastAsked_ || due || lastAsked_->changes != now.changes ||
        lastAsked_->focus != now.focus || lastAsked_->active != now.active ||
        lastAsked_->lockedHint != now.lockedHint) {
        const auto checked = runStep(facts, nullptr);
        // The step's own focus events do not make the next wait ask again; what others did
        // after it does.
        lastAsked_ =
            Asked{changesOfStep_, now.focus, now.active, now.lockedHint, checked == Step::sent};
    }
    const bool result = lastAsked_->inFront;
    lock.unlock();
    if (read && onEventsRead)
        onEventsRead();
    return result;
}

X11LockScreen::Step
X11LockScreen::step(const LockScreenFacts& facts,
                    const std::function<bool(const InFront&, std::vector<KeyEvent>&)>& make)
{
    std::unique_lock lock(mutex_);
    // A key after the entry's Return: that Return is no longer what the locker answers.
    returnSent_ = false;
    const auto result = runStep(facts, &make);
    lastAsked_.reset();
    lock.unlock();
    if (onEventsRead)
        onEventsRead();
    return result;
}

X11LockScreen::Step
X11LockScreen::runStep(const LockScreenFacts& facts,
                       const std::function<bool(const InFront&, std::vector<KeyEvent>&)>* make)
{
    if (xcb_connection_has_error(c_))
        return Step::connectionLost;
    xcb_grab_server(c_);
    const auto focusReply = x11Reply(c_, xcb_get_input_focus(c_), &xcb_get_input_focus_reply);
    changesOfStep_ = changes_;
    if (!focusReply) {
        xcb_ungrab_server(c_);
        return xcb_connection_has_error(c_) ? Step::connectionLost : Step::failed;
    }
    const std::uint32_t focus = focusReply->focus;
    const std::uint8_t revertTo = focusReply->revert_to;
    // Before the check: from here on a key that finds no grab reaches no window, and a grab of
    // ours on the root moves no client's focus.
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_NONE, XCB_NONE, XCB_CURRENT_TIME);
    readQueued();
    const auto holder = check(facts, focus, root_);
    std::vector<KeyEvent> events;
    const bool made = holder && (!make || (*make)(*holder, events));
    for (const auto& [keycode, down] : events)
        xcb_test_fake_input(c_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, std::uint8_t(keycode),
                            XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    restoreFocus(focus, revertTo);
    // The focus put back was a round trip: every event the step itself caused has come. After
    // the ungrab come other clients' (a locker's grab that waited for ours), which the check
    // has not seen.
    readQueued();
    changesOfStep_ = changes_;
    xcb_ungrab_server(c_);
    // The reply comes once the server has taken every request before it.
    const bool delivered =
        x11Reply(c_, xcb_get_input_focus(c_), &xcb_get_input_focus_reply) != nullptr;
    readQueued();
    if (xcb_connection_has_error(c_))
        return Step::connectionLost;
    if (!holder)
        return Step::notInFront;
    return made && delivered ? Step::sent : Step::failed;
}

bool X11LockScreen::programWindowUp(std::string_view program)
{
    std::unique_lock lock(mutex_);
    // The reply comes after every event the server sent before it.
    x11Reply(c_, xcb_get_input_focus(c_), &xcb_get_input_focus_reply);
    const bool read = readQueued();
    const bool up = std::any_of(windows_.begin(), windows_.end(),
                                [&](const auto& entry) { return entry.second.locker == program; });
    lock.unlock();
    if (read && onEventsRead)
        onEventsRead();
    return up;
}

X11LockScreen::Step X11LockScreen::wakeLocker(const LockScreenFacts& facts)
{
    std::unique_lock lock(mutex_);
    if (!wakeAtom_)
        wakeAtom_ = atom("_KESTRAN_WAKE");
    const std::function<bool(const InFront&, std::vector<KeyEvent>&)> make =
        [this](const InFront& inFront, std::vector<KeyEvent>&) {
            if (!inFront.locker || !inFront.window)
                return false;
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = inFront.window;
            message.type = wakeAtom_;
            xcb_send_event(c_, 0, inFront.window, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&message));
            return true;
        };
    auto result = runStep(facts, &make);
    lastAsked_.reset();
    lock.unlock();
    if (onEventsRead)
        onEventsRead();
    // The desktop's own lock screen, which needs no wake.
    return result == Step::failed && !xcb_connection_has_error(c_) ? Step::notInFront : result;
}

void X11LockScreen::returnSent()
{
    std::lock_guard lock(mutex_);
    returnSent_ = true;
}

void X11LockScreen::entryEnded()
{
    std::lock_guard lock(mutex_);
    // Whatever the server told of the locker before now.
    x11Reply(c_, xcb_get_input_focus(c_), &xcb_get_input_focus_reply);
    readQueued();
    if (upNow())
        returnSent_ = false;
}

bool X11LockScreen::takeReturnSent()
{
    std::lock_guard lock(mutex_);
    return std::exchange(returnSent_, false);
}

std::uint64_t X11LockScreen::keymapChanges()
{
    std::lock_guard lock(mutex_);
    if (!keymapWatched_) {
        keymapWatched_ = true;
        const auto used =
            x11Reply(c_, xcb_xkb_use_extension(c_, 1, 0), &xcb_xkb_use_extension_reply);
        const auto* xkb = xcb_get_extension_data(c_, &xcb_xkb_id);
        if (used && used->supported && xkb && xkb->present) {
            xkbEvents_ = xkb->first_event;
            xkbRequests_ = xkb->major_opcode;
            const std::uint16_t events =
                XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
            const std::uint16_t parts = 0xff; // every part of the map
            xcb_xkb_select_events(c_, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, parts, parts,
                                  nullptr);
        }
    }
    // Every change before this moment is counted once the reply is in.
    x11Reply(c_, xcb_get_input_focus(c_), &xcb_get_input_focus_reply);
    readQueued();
    return keymapChanges_;
}

void X11LockScreen::setSpareKeys(std::vector<std::uint8_t> keycodes)
{
    std::lock_guard lock(mutex_);
    spareKeys_ = std::move(keycodes);
}

bool X11LockScreen::onlySpare(std::uint32_t first, std::uint32_t count) const
{
    for (std::uint32_t key = first; key < first + count; ++key)
        if (std::find(spareKeys_.begin(), spareKeys_.end(), key) == spareKeys_.end())
            return false;
    return true;
}

void X11LockScreen::keyboardMapEvent(const void* raw)
{
    const auto* any = static_cast<const std::uint8_t*>(raw);
    const std::uint8_t type = any[1];
    if (type == XCB_XKB_NEW_KEYBOARD_NOTIFY) {
        const auto* keyboard = static_cast<const xcb_xkb_new_keyboard_notify_event_t*>(raw);
        // Another device typed: the server copies its map into the core keyboard and tells it
        // as a new keyboard made by a SetMap. The keys are those of the keyboard map as it was.
        const bool deviceSwitch = keyboard->requestMajor == xkbRequests_ &&
                                  keyboard->requestMinor == XCB_XKB_SET_MAP &&
                                  keyboard->minKeyCode == keyboard->oldMinKeyCode &&
                                  keyboard->maxKeyCode == keyboard->oldMaxKeyCode;
        if (!deviceSwitch)
            ++keymapChanges_;
        return;
    }
    if (type != XCB_XKB_MAP_NOTIFY)
        return;
    const auto* map = static_cast<const xcb_xkb_map_notify_event_t*>(raw);
    // A key's symbols, actions and the like set on spare keys alone: the entry's own.
    const bool own = map->nTypes == 0 && map->virtualMods == 0 &&
                     onlySpare(map->firstKeySym, map->nKeySyms) &&
                     onlySpare(map->firstKeyAct, map->nKeyActs) &&
                     onlySpare(map->firstKeyBehavior, map->nKeyBehavior) &&
                     onlySpare(map->firstKeyExplicit, map->nKeyExplicit) &&
                     onlySpare(map->firstModMapKey, map->nModMapKeys) &&
                     onlySpare(map->firstVModMapKey, map->nVModMapKeys);
    if (!own)
        ++keymapChanges_;
}

bool X11LockScreen::nudgePointer()
{
    std::lock_guard lock(mutex_);
    // Relative motion: one pixel and back. Nothing waits for the server.
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 1, XCB_CURRENT_TIME, XCB_NONE, 1, 0, 0);
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 1, XCB_CURRENT_TIME, XCB_NONE, -1, 0, 0);
    return xcb_flush(c_) > 0;
}

} // namespace kestran
