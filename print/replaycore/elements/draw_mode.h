// The DRAWMODE fields an element fills from its record; all others stay 0.
#pragma once

#include <cstring>

#include "bandrast.h"

namespace replaycore {

inline bandrast::DRAWMODE EmptyDrawMode() {
  bandrast::DRAWMODE mode;
  std::memset(&mode, 0, sizeof mode);
  return mode;
}

inline bandrast::DRAWMODE ColoursDrawMode(DWORD background, DWORD text) {
  bandrast::DRAWMODE mode = EmptyDrawMode();
  mode.bkColor = background;
  mode.TextColor = text;
  return mode;
}

}  // namespace replaycore
