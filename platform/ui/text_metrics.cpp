// Deterministic text metrics and the root's ANSI code page. Every character
// cell advances by a fixed width derived from the font height: the 8-point
// dialog font (an 11-pixel em at 96 dpi) gives cells of 6 x 13.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/ui/internal/code_page.h"
#include "platform/ui/internal/gdi_objects.h"

namespace platform::ui {

FontCell CellOf(const LOGFONTA& font) {
  // A negative height is the em, a positive one the whole cell.
  int em = font.lfHeight < 0 ? -font.lfHeight : (font.lfHeight > 0 ? (font.lfHeight * 11 + 6) / 13 : 11);
  if (em < 1) em = 1;
  if (em > 4096) em = 4096;
  int height = font.lfHeight > 0 ? std::min<int>(font.lfHeight, 4833) : (em * 13 + 5) / 11;
  int advance = font.lfWidth > 0 ? std::min<int>(font.lfWidth, 4096) : (height * 6 + 6) / 13;
  if (advance < 1) advance = 1;
  int ascent = (height * 10 + 6) / 13;
  // The console font has one weight: a bold font (semibold and above) is
  // emboldened as font engines do, each glyph struck again a pixel further
  // along and advancing that pixel more, so letters never merge.
  constexpr LONG kBoldFrom = 600;
  const int overstrike = font.lfWeight >= kBoldFrom ? 1 : 0;
  return FontCell{height, advance + overstrike, ascent, height - em, overstrike};
}

bool IsLeadByte(unsigned char byte) {
  if (GetACP() != 932) return false;
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

int CellCount(const char* text, int count) {
  // Every byte is one cell: a double-byte character is two bytes and twice as wide.
  (void)text;
  return count;
}

}  // namespace platform::ui

using namespace platform::ui;

namespace {

UINT read_code_page() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return 1252;
  char value[16] = {};
  DWORD size = sizeof value - 1;
  DWORD type = 0;
  LSTATUS status = RegQueryValueExA(key, "ACP", nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return 1252;
  return std::strcmp(value, "932") == 0 ? 932 : 1252;
}

// The code page read last, and the root it was read in.
struct CodePageCache {
  std::mutex lock;
  std::uint64_t generation = ~std::uint64_t{0};
  UINT code_page = 1252;
};

CodePageCache& code_page_cache() {
  static CodePageCache cache;
  return cache;
}

}  // namespace

namespace platform::ui {

void ForgetAnsiCodePage() {
  CodePageCache& cache = code_page_cache();
  std::lock_guard guard(cache.lock);
  cache.generation = ~std::uint64_t{0};
}

}  // namespace platform::ui

// Read once per machine root, and again after the machine's locale changes it.
UINT GetACP() {
  CodePageCache& cache = code_page_cache();
  std::lock_guard guard(cache.lock);
  UINT& code_page = cache.code_page;
  std::uint64_t& generation = cache.generation;
  std::uint64_t now = platform::MachineRootGeneration();
  if (generation != now) {
    code_page = read_code_page();
    generation = now;
  }
  return code_page;
}

LPSTR CharNextA(LPCSTR at) {
  if (!at || !*at) return const_cast<LPSTR>(at);
  auto byte = static_cast<unsigned char>(*at);
  if (IsLeadByte(byte) && at[1]) return const_cast<LPSTR>(at + 2);
  return const_cast<LPSTR>(at + 1);
}

LPSTR CharPrevA(LPCSTR start, LPCSTR at) {
  if (!start || !at || at <= start) return const_cast<LPSTR>(start);
  // Walk from the start: a trail byte can look like a lead byte.
  LPCSTR previous = start;
  for (LPCSTR p = start; p < at;) {
    previous = p;
    LPCSTR next = CharNextA(p);
    if (next == p) break;
    p = next;
  }
  return const_cast<LPSTR>(previous);
}
