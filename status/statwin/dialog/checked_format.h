// Formats a language library's text with integers. The text is outside
// input: it is used as a format only when every conversion in it is an
// integer one that the given values can fill; otherwise it is shown as it
// stands.
#pragma once

#include <initializer_list>
#include <string>

namespace statwin {

// "%d", "%i", "%u", "%x", "%X", "%o" with flags, a width and a precision of at
// most 255, and "%%"; the values fill the conversions in turn.
std::string FormatIntegers(const std::string& format, std::initializer_list<long long> values);

}  // namespace statwin
