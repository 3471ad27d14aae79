#pragma once

class QComboBox;

namespace kestran {

// The arrow, Home, End and page keys on the closed `picker` open its list instead of choosing
// the next entry at once: an entry is chosen with Enter or a click in the list, so that a choice
// that rebuilds the window (the language) is made once, on the entry the user picked.
void arrowsOpenTheList(QComboBox* picker);

} // namespace kestran
