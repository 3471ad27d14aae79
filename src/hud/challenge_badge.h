#pragma once

#include "app/enroll_dir.h"

#include <QImage>
#include <QWidget>

namespace kestran {

// The head-turn badge: a large white arrow in the direction asked for, over the short order on a
// dark capsule. `presence` scales it about its centre and fades it, for its entrance and exit.
class ChallengeBadge : public QWidget {
public:
    explicit ChallengeBadge(EnrollDir dir, QWidget* parent = nullptr);

    EnrollDir dir() const { return dir_; }
    void setDir(EnrollDir dir);
    double presence() const { return presence_; }
    void setPresence(double presence);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage render(double ratio) const;

    EnrollDir dir_;
    double presence_ = 1;
    QImage cache_;
};

} // namespace kestran
