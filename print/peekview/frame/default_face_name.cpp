/*
 * Leaves the face name empty and derives the character set from the code page.
 */
#include <cstring>

#include "frame/page_view.h"
#include "platform/ui/gdi.h"

namespace peekview {

void DefaultFaceName(char* face, BYTE* char_set) {
  face[0] = '\0';
  *char_set = GetACP() == 932 ? SHIFTJIS_CHARSET : ANSI_CHARSET;
}

}  // namespace peekview
