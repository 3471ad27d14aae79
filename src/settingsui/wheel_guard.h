#pragma once

class QWidget;

namespace kestran {

// The mouse wheel over `control` (a pop-up picker or a slider) scrolls the page it sits on,
// focused or not: passing over a control on the way down the page, or after a click on it, must
// not change a setting. The control changes by click, drag and keys only.
void scrollPastControl(QWidget* control);

} // namespace kestran
