#pragma once

#include <QIcon>

namespace kestran {

// The program's icon: the face in white on a dark rounded square with a light rim, so that it
// stands out on dark backgrounds as on light ones. The desktop gives this program no icon of its
// own, so the settings window and its header show this one.
QIcon applicationIcon();

} // namespace kestran
