#pragma once

#include "base/signal.h"

#include <memory>

class QWindow;

namespace kestran {

// What the window system of the running application can tell and be told beyond Qt.
namespace WindowSystem {

// Marks a top-level window to be left out of taskbars and pagers (EWMH's skip-taskbar and
// skip-pager states), or clears the marks. Call it before the window is mapped; nothing happens
// off X11.
void setSkipTaskbar(QWindow& window, bool skip);

// Whether a compositing manager draws the screen, so that translucent windows show what is
// behind them. On X11: the selection _NET_WM_CM_S<screen> has an owner. Wayland always
// composites; other platforms (offscreen) have none.
bool compositing();

} // namespace WindowSystem

// Tells `changed` on the main thread, one event-loop turn later, whenever a compositing manager
// starts or stops, for as long as it lives: on X11 whenever the owner of _NET_WM_CM_S<screen>
// changes (XFixes selection events on Qt's own connection); elsewhere never. Made on the main
// thread while the application stands, by the window that shows the answer.
class CompositorWatch {
public:
    CompositorWatch();
    ~CompositorWatch();
    CompositorWatch(const CompositorWatch&) = delete;
    CompositorWatch& operator=(const CompositorWatch&) = delete;

    Signal<> changed;

private:
    class Filter;
    std::unique_ptr<Filter> filter_;
};

} // namespace kestran
