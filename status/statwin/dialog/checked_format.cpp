/*
 * Walks the format once, copying plain text and rebuilding each conversion from its checked parts
 * before snprintf sees it. A conversion that fails a check, or has no value left, makes the
 * function return the whole format unchanged, dropping what was already built.
 */
#include "dialog/checked_format.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace statwin {

namespace {

constexpr int kLargestWidth = 255;

// Reads a decimal field of at most three digits; false when it is larger.
bool ReadField(const std::string& text, std::size_t& at) {
  // No digits at all also succeeds and leaves the position alone, which is how an absent width
  // passes.
  int value = 0, digits = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    value = value * 10 + (text[at] - '0');
    if (++digits > 3 || value > kLargestWidth) return false;
    ++at;
  }
  return true;
}

}  // namespace

std::string FormatIntegers(const std::string& format, std::initializer_list<long long> values) {
  std::string out;
  const long long* next = values.begin();
  for (std::size_t at = 0; at < format.size();) {
    if (format[at] != '%') {
      out += format[at++];
      continue;
    }
    ++at;
    if (at < format.size() && format[at] == '%') {
      out += '%';
      ++at;
      continue;
    }
    std::string spec = "%";
    while (at < format.size() && std::strchr("-+ #0", format[at]) != nullptr) spec += format[at++];
    std::size_t field = at;
    if (!ReadField(format, at)) return format;
    spec.append(format, field, at - field);
    if (at < format.size() && format[at] == '.') {
      field = ++at;
      if (!ReadField(format, at)) return format;
      spec += '.';
      spec.append(format, field, at - field);
    }
    while (at < format.size() && (format[at] == 'l' || format[at] == 'h')) ++at;
    if (at >= format.size() || std::strchr("diuxXo", format[at]) == nullptr || next == values.end()) return format;
    const char conversion = format[at++];
    // The values are long long, so the text's own l and h were skipped and "%5ld" becomes "%5lld".
    spec += "ll";
    spec += conversion;
    // Width and precision stop at 255 each, so 542 bytes hold any single conversion.
    char text[kLargestWidth * 2 + 32];
    std::snprintf(text, sizeof text, spec.c_str(), *next++);
    out += text;
  }
  return out;
}

}  // namespace statwin
