#include <cstring>

#include "frame/page_view.h"
#include "platform/ui/gdi.h"
#include "platform/ui/painting.h"

namespace peekview {
namespace {

// Takes the first family that is not a raster font and stops there.
int CALLBACK TakeFirstScalableFace(const LOGFONTA* font, const TEXTMETRICA*, DWORD font_type, LPARAM face) {
  if (font_type & RASTER_FONTTYPE) return 1;
  char* out = reinterpret_cast<char*>(face);
  const std::size_t length = strnlen(font->lfFaceName, LF_FACESIZE - 1);
  std::memcpy(out, font->lfFaceName, length);
  out[length] = '\0';
  return 0;
}

}  // namespace

// The screen's character set and the face of the first installed non-raster
// family in it; an empty face when there is none.
void DefaultFaceName(char* face, BYTE* char_set) {
  face[0] = '\0';
  *char_set = GetACP() == 932 ? SHIFTJIS_CHARSET : ANSI_CHARSET;
  HDC screen = GetDC(nullptr);
  if (!screen) return;
  LOGFONTA wanted{};
  wanted.lfCharSet = *char_set;
  EnumFontFamiliesExA(screen, &wanted, TakeFirstScalableFace, reinterpret_cast<LPARAM>(face), 0);
  ReleaseDC(nullptr, screen);
}

}  // namespace peekview
