// The recording back end: every drawing call on any recording device context
// of the process (all but the raster back end's) is logged with its arguments, the clip it resolved to, the selected
// objects and the modes. Tests and tools read the log; it keeps the latest
// kMaxRecordedCalls calls.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/ui/gdi.h"

namespace platform::ui {

constexpr std::size_t kMaxRecordedCalls = 100000;

struct RecordedCall {
  HDC dc;
  HWND window;  // NULL for a memory device context
  std::string call;
  std::vector<long long> args;  // logical coordinates and values as passed
  std::string text;             // the characters of text calls
  RECT clip;                    // device pixels after clipping
  HGDIOBJ pen, brush, font, bitmap, palette;
  COLORREF text_colour, background;
  int background_mode, rop2;
};

std::vector<RecordedCall> RecordedCalls();
void ClearRecordedCalls();

// The display's depth: 24 (default) or 8, where the display reports
// RC_PALETTE and a 256-entry palette.
bool SetDisplayDepth(int bits);
int DisplayDepth();

}  // namespace platform::ui
