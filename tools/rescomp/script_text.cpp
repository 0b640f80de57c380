/*
 * Converts text between UTF-8, the module's code page and UTF-16 through iconv. Both public
 * functions share one helper that opens a converter, runs it over the whole input and closes it,
 * so no state passes between calls. A failed conversion yields nullopt, not partial text.
 */
#include "tools/rescomp/script_text.h"

#include <iconv.h>

#include <vector>

namespace rescomp {
namespace {

// All of `input` through one converter; false on any character it cannot take.
bool convert_text(const char* to, const char* from, std::string_view input, std::string& out) {
  iconv_t handle = iconv_open(to, from);
  if (handle == reinterpret_cast<iconv_t>(-1)) return false;
  // Four bytes per input byte is ample: the widest growth here is one code-page byte to two of
  // UTF-16, so a single call suffices.
  std::vector<char> buffer(input.size() * 4 + 16);
  char* in = const_cast<char*>(input.data());
  std::size_t in_left = input.size();
  char* dest = buffer.data();
  std::size_t out_left = buffer.size();
  // The second call, without input, flushes whatever the converter still holds.
  bool ok = iconv(handle, &in, &in_left, &dest, &out_left) != static_cast<std::size_t>(-1) &&
            iconv(handle, nullptr, nullptr, &dest, &out_left) != static_cast<std::size_t>(-1);
  iconv_close(handle);
  if (ok) out.assign(buffer.data(), static_cast<std::size_t>(dest - buffer.data()));
  return ok;
}

const char* charset_name_of(std::uint16_t code_page) { return code_page == 932 ? "CP932" : "CP1252"; }

}  // namespace

std::optional<std::string> CodePageFromUtf8(std::string_view utf8, std::uint16_t code_page) {
  bool ascii = true;
  for (char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(utf8);
  std::string out;
  if (!convert_text(charset_name_of(code_page), "UTF-8", utf8, out)) return std::nullopt;
  return out;
}

std::optional<std::u16string> Utf16FromCodePage(std::string_view text, std::uint16_t code_page) {
  std::string bytes;
  if (!text.empty() && !convert_text("UTF-16LE", charset_name_of(code_page), text, bytes)) return std::nullopt;
  std::u16string out;
  // Joins little-endian pairs: bytes 41 00 become 0x0041.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    out += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  return out;
}

}  // namespace rescomp
