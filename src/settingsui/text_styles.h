#pragma once

#include <QFont>

#include <string>

class QLabel;

namespace kestran {

// The named text styles of the settings window.
enum class TextStyle { body, title2, title3, headline, callout, caption };

QFont fontFor(TextStyle style);

// A label for any text, outside text included: always plain, never read as markup; long texts
// wrap.
QLabel* plainLabel(const std::string& text, TextStyle style = TextStyle::body);
// An explanation under a control: caption size, the dimmed secondary colour, wrapping.
QLabel* captionLabel(const std::string& text);

} // namespace kestran
