#pragma once

#include "hud/hud_content.h"
#include "platform/loop/clock.h"

#include <QTimer>
#include <QWidget>

namespace kestran {

// The HUD animation running live: a 260-point view that redraws its `HUDContent` at every
// display refresh while it is visible, with t measured on the uptime clock from `start`, so
// a wall-clock correction after wake cannot send t backwards. It never stops by itself; to
// restart, make a new one with a new start.
class LiveHUD : public QWidget {
public:
    LiveHUD(double start, bool success, int style, bool reduceMotion, bool scanning = false,
            const Clock& clock = Clock::system(), QWidget* parent = nullptr);

    double start() const { return start_; }
    // The frame as it stands at the clock's present instant.
    HUDContent contentNow() const;
    bool isTicking() const { return ticker_.isActive(); }
    // Frames the live views of this process have painted so far. Main thread.
    static long framesDrawn();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int refreshIntervalMs() const;

    const Clock& clock_;
    double start_;
    bool success_;
    int style_;
    bool reduceMotion_;
    bool scanning_;
    QTimer ticker_;
};

} // namespace kestran
