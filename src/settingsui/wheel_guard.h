#pragma once

class QWidget;

namespace kestran {

// The mouse wheel over `control` (a pop-up picker or a slider) scrolls the page it sits on,
// unless the control has keyboard focus: passing over a control on the way down the page must
// not change a setting. The wheel gives no focus either, so a pick or a drag stays deliberate.
void scrollPastUnlessFocused(QWidget* control);

} // namespace kestran
