// Internal to the raster back end: the band rasteriser's records and exports
// as it lays them out, bound at run time by ordinal so that the platform links
// nothing of the rasteriser.
#pragma once

#include <cstddef>

#include "platform/modules.h"
#include "platform/records.h"
#include "platform/win_types.h"

namespace platform::ui::band {

#pragma pack(push, 2)
struct SurfaceDesc {
  WORD type;  // 1: a direct device
  WORD depth;
  WORD sourceDpi;
  LONG width;
  LONG height;
  WORD targetDpi;
};
struct DrawMode {
  SHORT rop2;
  SHORT background_mode;
  DWORD background;
  DWORD text_colour;
  SHORT break_fields[6];
  BYTE further[18];
};
#pragma pack(pop)
static_assert(sizeof(SurfaceDesc) == 16 && sizeof(DrawMode) == 42);

struct LogBrush {
  WORD style;
  ULONG_PTR colour;
  SHORT hatch;
  DWORD background;
};
// A source bitmap: 24-bit pixels red, green, blue; rows bmWidthBytes apart.
struct Bitmap {
  SHORT type;
  SHORT width;
  SHORT height;
  WORD width_bytes;
  BYTE planes;
  BYTE bits_pixel;
  const void* bits;
};
struct PhysBrush {
  WORD style;
  WORD hatch;
  WORD pattern_bits;
  WORD scale;
  DWORD colour;
  DWORD cells[64];
};
static_assert(sizeof(PhysBrush) == 268);

struct Handle;

using BitBltFn = SHORT (*)(Handle*, INT, INT, const Bitmap*, INT, INT, INT, INT, DWORD, const PhysBrush*, DrawMode*,
                           const RECT*);
using DisableFn = void (*)(Handle*);
using EnableFn = Handle* (*)(const SurfaceDesc*, const RECT*, void*, void*, const void*);
using PixelFn = LONG (*)(Handle*, INT, INT, DWORD, DrawMode*, const RECT*);
using RealizeFn = LONG (*)(Handle*, INT, const void*, void*, const void*);
using TextFn = LONG (*)(Handle*, INT, INT, const RECT*, const void*, INT, const void*, INT, DrawMode*, const void*,
                        const SHORT*, const RECT*, UINT, SIZE_T);
using SetDibFn = SHORT (*)(Handle*, INT, INT, INT, INT, const RECT*, DrawMode*, const void*, const BITMAPINFO*,
                           const void*, SIZE_T, SIZE_T);
using StretchDibFn = SHORT (*)(Handle*, INT, INT, INT, INT, INT, INT, INT, INT, INT, const void*, const BITMAPINFO*,
                               const void*, DWORD, const PhysBrush*, DrawMode*, const RECT*, SIZE_T, SIZE_T);

// The rasteriser's entries, or nothing when its module cannot be loaded.
struct Exports {
  BitBltFn bit_blt;
  DisableFn disable;
  EnableFn enable;
  PixelFn pixel;
  RealizeFn realize;
  TextFn text;
  SetDibFn set_dib;
  StretchDibFn stretch_dib;
};

// Loads "bandrast.DLL" on first need and keeps it for the process.
const Exports* Bind();

constexpr INT kObjBrush = 2;

}  // namespace platform::ui::band
