#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>

namespace kestran {

// One value for formatText: a number or a text.
struct FormatArg {
    std::variant<double, std::int64_t, std::string> value;

    FormatArg(double d) : value(d) {}
    FormatArg(float f) : value(static_cast<double>(f)) {}
    FormatArg(int i) : value(static_cast<std::int64_t>(i)) {}
    FormatArg(std::int64_t i) : value(i) {}
    FormatArg(std::size_t i) : value(static_cast<std::int64_t>(i)) {}
    FormatArg(std::string s) : value(std::move(s)) {}
    FormatArg(const char* s) : value(std::string(s)) {}
};

// Fills an already localised format with its values, in order: "%@" takes a text (a number in
// its standard text form), "%.Nf" a number with N decimals, "%d" a whole number, "%%" is a
// percent sign. Missing values leave their place as it stands; surplus values are dropped.
std::string formatText(const std::string& format, std::initializer_list<FormatArg> args);

} // namespace kestran
