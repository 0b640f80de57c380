// The payloads of the element kinds 0 to 10: what the band renderer hands to
// one band-rasteriser call per kind. Fields follow the order of the calls'
// arguments; pointers are native, and each payload also carries the byte
// sizes the rasteriser's exports take, so nothing is read outside them.
// Brush and pen are offsets in the draw-object file, -1 for none.
#pragma once

#include <cstddef>

#include "bandrast.h"
#include "platform/records.h"

namespace replaycore {

enum ElementKind : int {
  kKindBitmapBlit = 0,
  kKindPatternBlit = 1,
  kKindOwnFigure = 2,
  kKindSetDrawState = 3,
  kKindResetDrawState = 4,
  kKindStateFigure = 5,
  kKindPixel = 6,
  kKindPixelRect = 7,
  kKindDibToDevice = 8,
  kKindStretchDib = 9,
  kKindText = 10,
};

struct BitmapBlitPayload {
  LONG x, y;
  bandrast::BITMAP bitmap;  // bmBits addresses the decoded rows
  LONG srcX, srcY, cx, cy;
  DWORD rop;
  LONG brush;
  bandrast::DRAWMODE drawMode;
  std::size_t bitsSize;  // bytes of decoded rows at bmBits
};

struct PatternBlitPayload {
  LONG x, y, cx, cy;
  DWORD rop;
  LONG brush;
  bandrast::DRAWMODE drawMode;
};

struct OwnFigurePayload {
  SHORT style;  // 4 or 5
  SHORT count;
  const void* points;
  LONG pen;
  LONG brush;
  bandrast::DRAWMODE drawMode;
  const RECT* clip;  // &clipRect, or null without clip
  RECT clipRect;
  std::size_t pointsSize;
};

struct DrawStatePayload {
  LONG pen;
  LONG brush;
  bandrast::DRAWMODE drawMode;
};

struct StateFigurePayload {
  SHORT style;  // 104, 105, 205, 305, 405, 505
  SHORT count;
  const void* points;
  RECT clip;
  std::size_t pointsSize;
};

struct PixelPayload {
  LONG x, y;
  DWORD colour;
  bandrast::DRAWMODE drawMode;
};

struct PixelRectPayload {
  LONG x1, y1, x2, y2;
  DWORD colour;
  bandrast::DRAWMODE drawMode;
};

struct DibToDevicePayload {
  LONG x, y;
  LONG firstScan, scanCount;
  RECT clip;
  bandrast::DRAWMODE drawMode;
  const void* bits;  // null without image
  const BITMAPINFO* info;
  std::size_t infoSize;
  std::size_t bitsSize;
};

struct StretchDibPayload {
  LONG dstX, dstY, dstWidth, dstHeight;
  LONG srcX, srcY, srcWidth, srcHeight;
  const void* bits;  // null without image
  const BITMAPINFO* info;
  DWORD rop;
  LONG brush;
  bandrast::DRAWMODE drawMode;
  RECT clip;
  std::size_t infoSize;
  std::size_t bitsSize;
};

struct TextPayload {
  LONG x, y;
  RECT clip;
  const char* string;  // null when empty
  SHORT count;
  // The decoded font block (its FONTINFO header), null when empty. The
  // allocation holds fontBase bytes in front of it, so font - fontBase is the
  // image the rasteriser takes, fontImageSize bytes long.
  const BYTE* font;
  SHORT fontBase;
  bandrast::DRAWMODE drawMode;
  BYTE textXform[19];
  const SHORT* widths;  // null without widths
  const RECT* opaque;   // &opaqueRect, or null without opaque rectangle
  RECT opaqueRect;
  WORD options;
  std::size_t stringSize;
  std::size_t fontImageSize;
  std::size_t widthCount;
};

}  // namespace replaycore
