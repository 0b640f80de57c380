/*
 * Builds the lines that tools print and pairs each with an exit status, so a caller can return the
 * result directly. Failures go through Fail, which escapes the message but not the tool's name;
 * usage text is written as given. RunTool wraps a whole tool body and turns escaping exceptions
 * into the same kind of line.
 */
#include "common/toolsupport/messages.h"

#include <cstdio>
#include <exception>
#include <iterator>
#include <new>
#include <utility>

#include "platform/error_text.h"
#include "platform/errors.h"
#include "platform/last_error.h"

namespace toolsupport {
namespace {

// Length of the UTF-8 sequence that starts text[at], or 0 when none does.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  unsigned minimum = 0;
  unsigned value = 0;
  // Leads 0xC0 and 0xC1 could only begin overlong forms, and those above 0xF4 only values past
  // 0x10FFFF, so they fall through to 0.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, minimum = 0x80, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, minimum = 0x800, value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, minimum = 0x10000, value = lead & 0x07;
  } else {
    return 0;
  }
  // The caller keeps at below the size, so the subtraction cannot wrap.
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[at + i]);
    if ((c & 0xC0) != 0x80) return 0;
    value = (value << 6) | (c & 0x3F);
  }
  // Refuses overlong forms, surrogates and values out of range: E0 80 80 has the right shape but
  // decodes to 0, below the minimum 0x800 for three bytes.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string PrintableText(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
    } else if (std::size_t length = c >= 0x80 ? Utf8Length(text, i) : 0; length > 0) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      // Only one byte is escaped before scanning resumes, so valid text right after a broken
      // sequence is kept. Byte 0x1B becomes \x1b.
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++i;
    }
  }
  return out;
}

std::string ErrorWords(DWORD code) {
  const std::string number = "error " + std::to_string(code);
  std::string words;
  {
    // FormatMessageA may set the last error itself, so the keeper's scope surrounds the call.
    platform::PreserveLastError keep;
    char text[256];
    // Inserts are ignored because no arguments are passed. On failure the length is 0 and the
    // words stay empty.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof text, nullptr);
    words.assign(text, length);
  }
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r')) words.pop_back();
  if (words.empty() || code == ERROR_SUCCESS) return number;
  return words + " (" + number + ")";
}

int Fail(std::string_view tool, std::string_view message) {
  const std::string line = std::string(tool) + ": " + PrintableText(message) + "\n";
  std::fputs(line.c_str(), stderr);
  return 1;
}

int Usage(std::string_view usage) {
  const std::string line = "usage: " + std::string(usage) + "\n";
  std::fputs(line.c_str(), stderr);
  return 2;
}

int UsageError(std::string_view tool, std::string_view message, std::string_view usage) {
  Fail(tool, message);
  return Usage(usage);
}

bool AsksForHelp(int argc, char** argv) {
  if (argc < 2 || argv[1] == nullptr) return false;
  const std::string_view first = argv[1];
  return first == "--help" || first == "-h";
}

int Help(std::string_view usage) {
  const std::string text = "usage: " + std::string(usage) + "\n";
  std::fputs(text.c_str(), stdout);
  // Output may still be buffered, so a failed write can first show at the flush; it then gives
  // status 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int RunTool(std::string_view tool, const std::function<int()>& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so its handler has to come first.
    return Fail(tool, "not enough memory");
  } catch (const std::exception& failure) {
    return Fail(tool, std::string("unexpected failure: ") + failure.what());
  } catch (...) {
    return Fail(tool, "unexpected failure");
  }
}

}  // namespace toolsupport
