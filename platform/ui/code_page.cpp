// Code-page conversion through the host's iconv, one converter per call.
#include "platform/ui/internal/code_page.h"
#include "platform/ui/code_page.h"

#include <iconv.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/gdi.h"

namespace platform::ui {
namespace {

// One converter per thread, direction and code page, opened on first use
// (opening one loads the host's conversion tables, far slower than a conversion).
class Converter {
 public:
  // The converter borrows its handle from the thread's cache, so it has nothing to close and costs
  // little to construct for one conversion.
  Converter(const char* to, const char* from) : handle_(cached(to, from)) {}
  // iconv_open reports failure as (iconv_t)-1, and the cache hands that value on, so callers test
  // this before Run.
  bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of the input; false on a character without a form or bad input.
  bool Run(const char* input, std::size_t size, std::string& out) {
    // The handle is reused, and an earlier run that failed midway may have left state in it.
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);  // the initial shift state
    // Four output bytes for each input byte plus 16 spare: 3 bytes of input get 28. If the room
    // ran out, iconv would fail and Run would return false.
    std::vector<char> buffer(size * 4 + 16);
    char* in = const_cast<char*>(input);
    std::size_t in_left = size;
    char* dest = buffer.data();
    std::size_t out_left = buffer.size();
    if (iconv(handle_, &in, &in_left, &dest, &out_left) == static_cast<std::size_t>(-1)) return false;
    // A call without input writes any closing shift sequence and moves dest on, so it must come
    // before the length is taken from dest.
    if (iconv(handle_, nullptr, nullptr, &dest, &out_left) == static_cast<std::size_t>(-1)) return false;
    out.assign(buffer.data(), static_cast<std::size_t>(dest - buffer.data()));
    return true;
  }

 private:
  struct Handles {
    std::vector<std::pair<std::string, iconv_t>> open;
    // Runs when the thread ends; entries whose opening failed hold no converter to close.
    ~Handles() {
      for (auto& [name, handle] : open)
        if (handle != reinterpret_cast<iconv_t>(-1)) iconv_close(handle);
    }
  };
  static iconv_t cached(const char* to, const char* from) {
    // An iconv handle carries conversion state, so two threads must not use one at the same time.
    thread_local Handles handles;
    // The order of the names keeps the directions apart: "CP932<UTF-8" and "UTF-8<CP932" are
    // separate entries.
    std::string name = std::string(to) + "<" + from;
    for (auto& [key, handle] : handles.open)
      if (key == name) return handle;
    iconv_t handle = iconv_open(to, from);
    // A failed opening is stored too, so the same pair is not tried again on this thread.
    handles.open.emplace_back(name, handle);
    return handle;
  }
  iconv_t handle_;
};

// Any code page other than 932 is treated as 1252.
const char* charset_name(UINT code_page) { return code_page == 932 ? "CP932" : "CP1252"; }

}  // namespace

std::optional<std::string> AnsiFromUtf16(std::u16string_view text, UINT code_page) {
  std::string out;
  bool ascii = true;
  for (char16_t c : text) ascii = ascii && c < 0x80;
  if (ascii) {
    out.assign(text.begin(), text.end());  // both code pages keep ASCII as it is
    return out;
  }
  Converter converter(charset_name(code_page), "UTF-16LE");
  std::string bytes;
  for (char16_t c : text) {
    // Low byte first, to match the "UTF-16LE" name whatever the host's byte order: U+3042 goes in
    // as 42 30.
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  if (!converter.ok() || !converter.Run(bytes.data(), bytes.size(), out)) return std::nullopt;
  return out;
}

std::optional<std::u16string> Utf16FromAnsi(std::string_view text, UINT code_page) {
  if (text.empty()) return std::u16string();
  Converter converter("UTF-16LE", charset_name(code_page));
  std::string bytes;
  if (!converter.ok() || !converter.Run(text.data(), text.size(), bytes)) return std::nullopt;
  std::u16string out;
  // Joins byte pairs, low byte first: 42 30 gives 0x3042. The unsigned casts keep a low byte of
  // 0x80 or more from sign-extending over the high byte.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    out += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  return out;
}

std::optional<std::string> AnsiFromUtf8(std::string_view text, UINT code_page) {
  std::string out;
  if (text.empty()) return out;
  Converter converter(charset_name(code_page), "UTF-8");
  if (!converter.ok() || !converter.Run(text.data(), text.size(), out)) return std::nullopt;
  return out;
}

std::optional<std::string> AnsiFromUtf8(std::string_view text) {
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // Empty text also ends here, as the loop leaves the flag true.
  if (ascii) return std::string(text);  // both code pages keep ASCII as it is
  return AnsiFromUtf8(text, GetACP());
}

std::optional<std::string> Utf8FromAnsi(std::string_view text) {
  std::string out;
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(text);  // both code pages keep ASCII as it is
  Converter converter("UTF-8", charset_name(GetACP()));
  if (!converter.ok() || !converter.Run(text.data(), text.size(), out)) return std::nullopt;
  return out;
}

std::vector<AnsiCharacter> AnsiCharacters(std::string_view text) {
  const std::string terminated(text);  // CharNextA walks a NUL-terminated text
  std::vector<AnsiCharacter> characters;
  const char* begin = terminated.c_str();
  const char* end = begin + terminated.size();
  for (const char* at = begin; at < end;) {
    const char* next = CharNextA(at);
    // CharNextA does not move past a NUL, so one byte is stepped by hand to keep the loop going;
    // the same step keeps a character from reaching beyond the text.
    if (next == at || next > end) next = at + 1;  // a NUL inside the text
    // The view is cut from the caller's text, not from the local copy, which dies on return. The
    // results are therefore valid as long as the caller's buffer is.
    const std::string_view bytes = text.substr(static_cast<std::size_t>(at - begin), static_cast<std::size_t>(next - at));
    characters.push_back({bytes, Utf8FromAnsi(bytes)});
    at = next;
  }
  return characters;
}

std::string EscapedBytes(std::string_view bytes) {
  std::string escaped;
  for (char byte : bytes) {
    // Room for the backslash, the x, two digits and the NUL.
    char text[5];
    // Without the cast a negative char would be widened with its sign, and 0x81 would print as
    // FFFFFF81 cut to the buffer.
    std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned char>(byte));
    escaped += text;
  }
  return escaped;
}

}  // namespace platform::ui
