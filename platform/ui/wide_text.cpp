// UTF-16 to the ANSI code page through the C library's converters.
#include "platform/ui/internal/wide_text.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace platform::ui {

std::string WideBytesToAnsi(const unsigned char* bytes, std::size_t count, UINT code_page) {
  std::string out;
  if (count == 0) return out;
  iconv_t converter = iconv_open(code_page == 932 ? "CP932" : "CP1252", "UTF-16LE");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    // No converter: keep what is plain ASCII.
    for (std::size_t i = 0; i < count; ++i) {
      unsigned unit = bytes[2 * i] | (bytes[2 * i + 1] << 8);
      out.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    return out;
  }
  std::vector<char> buffer(count * 2 + 4);
  char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(bytes));
  std::size_t in_left = count * 2;
  while (in_left > 0) {
    char* to = buffer.data();
    std::size_t to_left = buffer.size();
    std::size_t done = iconv(converter, &in, &in_left, &to, &to_left);
    out.append(buffer.data(), buffer.size() - to_left);
    if (done != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // A character the code page lacks, or a broken surrogate: one unit becomes '?'.
    out.push_back('?');
    std::size_t step = in_left >= 2 ? 2 : in_left;
    in += step;
    in_left -= step;
  }
  iconv_close(converter);
  return out;
}

}  // namespace platform::ui
