#pragma once

#include <string>
#include <string_view>

namespace kestran {

// Pieces of a freedesktop desktop entry ("[Desktop Entry]" files: launchers, autostart entries).
namespace DesktopEntry {

// A text as a string value: backslash, newline, tab and carriage return escaped.
std::string value(std::string_view text);
// One argument of Exec= quoted as desktop entries require, then escaped as a string value.
std::string execArgument(std::string_view argument);

} // namespace DesktopEntry

} // namespace kestran
