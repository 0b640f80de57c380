// The installed font families: the raster back end draws every font with one
// set of console glyphs, so there is one raster family to list.
#include <strings.h>

#include <cstring>

#include "platform/last_error.h"
#include "platform/ui/gdi.h"

namespace {

// Filters the request, briefly selects the stock system font into the caller's context to measure
// it, then hands the callback one record built from those metrics.
constexpr char kSystemFace[] = "System";

bool wanted_family(const LOGFONTA& wanted) {
  // A zero-filled request passes, since charset 0 is ANSI and an empty face matches; charset 128
  // is refused even with the face "System".
  if (wanted.lfCharSet != DEFAULT_CHARSET && wanted.lfCharSet != ANSI_CHARSET) return false;
  return wanted.lfFaceName[0] == '\0' || strncasecmp(wanted.lfFaceName, kSystemFace, LF_FACESIZE) == 0;
}

}  // namespace

int EnumFontFamiliesExA(HDC dc, LOGFONTA* wanted, FONTENUMPROCA proc, LPARAM data, DWORD) {
  if (!dc || !wanted || !proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!wanted_family(*wanted)) return 1;
  HGDIOBJ previous = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  if (!previous) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  // The earlier font goes back before the callback runs, so the callback doesn't find the system
  // font left selected.
  SelectObject(dc, previous);

  ENUMLOGFONTEXA family{};
  family.elfLogFont.lfHeight = metrics.tmHeight;
  family.elfLogFont.lfWidth = metrics.tmAveCharWidth;
  family.elfLogFont.lfWeight = metrics.tmWeight;
  family.elfLogFont.lfCharSet = ANSI_CHARSET;
  family.elfLogFont.lfPitchAndFamily = metrics.tmPitchAndFamily;
  // At most 31 characters go into the zeroed record, so the name stays terminated.
  std::strncpy(family.elfLogFont.lfFaceName, kSystemFace, LF_FACESIZE - 1);
  std::memcpy(family.elfFullName, kSystemFace, sizeof kSystemFace);
  std::memcpy(family.elfStyle, "Regular", sizeof "Regular");
  std::memcpy(family.elfScript, "Western", sizeof "Western");
  return proc(&family.elfLogFont, &metrics, RASTER_FONTTYPE, data);
}
