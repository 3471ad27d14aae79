#pragma once

#include <string>

class QVBoxLayout;
class QWidget;

namespace kestran {

// A tab's column: leading alignment, the given spacing, the bold title on top.
QVBoxLayout* tabColumn(QWidget* tab, const std::string& title, int spacing);

} // namespace kestran
