#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace kestran {

struct FreeX11Reply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply> using X11Owned = std::unique_ptr<Reply, FreeX11Reply>;

// A reply, or none when the request failed; the error is freed here, so that it never waits in
// the connection's event queue.
template <typename Reply, typename Cookie>
X11Owned<Reply> x11Reply(xcb_connection_t* c, Cookie cookie,
                         Reply* (*read)(xcb_connection_t*, Cookie, xcb_generic_error_t**))
{
    xcb_generic_error_t* error = nullptr;
    X11Owned<Reply> reply(read(c, cookie, &error));
    std::free(error);
    return reply;
}

} // namespace kestran
