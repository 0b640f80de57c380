// bandrast: the band rasteriser. It draws recorded printer-driver drawing calls
// (blits under ternary raster operations, scan-line fills, pixels, raster-font
// text, device-independent bitmaps) into caller-owned 24-bit colour or 8-bit
// gray band buffers. The library creates no threads and keeps no state between
// devices; a device serves one thread at a time.
//
// Records that files or the caller lay out byte for byte keep their exact size
// (checked below); records that carried a 32-bit pointer get a pointer-sized
// field. The printer-driver records live in namespace bandrast, so they never
// meet the Win32 records of the same names.
#pragma once

#include "platform/records.h"
#include "platform/win_types.h"

namespace bandrast {

// ---- Surface descriptor and handle ----

#pragma pack(push, 2)
struct BrsSurfaceDesc {
  WORD type;       // 0 resampling device, 1 direct device, 2 tagged device (size query only)
  WORD depth;      // type 1: 24 colour or 8 gray; type 0: 24 colour or 0 gray in a 24-bit buffer
  WORD sourceDpi;  // resolution of the drawing coordinates; never 0
  LONG width;      // buffer width in pixels
  LONG height;     // buffer height in rows
  WORD targetDpi;  // resolution of the buffer
};
#pragma pack(pop)
static_assert(sizeof(BrsSurfaceDesc) == 16);

// The vertical resolutions of a resampling surface (type 0) whose sheet has
// other vertical than horizontal resolutions (1440 x 720 dpi, say); the
// descriptor's sourceDpi and targetDpi are then the horizontal ones.
struct BrsVerticalResolution {
  WORD sourceDpi;
  WORD targetDpi;
};

constexpr WORD BRS_TYPE_SCALED = 0;
constexpr WORD BRS_TYPE_DIRECT = 1;
constexpr WORD BRS_TYPE_TAGGED = 2;

// An opaque device token. It names a slot of the library's device table and
// the slot's generation, so a disabled, foreign or forged token is refused.
struct BrsHandle;

// ---- Printer-driver records ----

#pragma pack(push, 2)
struct LOGPEN {
  WORD lopnStyle;
  SHORT lopnWidthX;
  SHORT lopnWidthY;
  DWORD lopnColor;
};
struct DRAWMODE {
  SHORT Rop2;  // 1 R2_BLACK .. 16 R2_WHITE
  SHORT bkMode;  // 1 transparent, 2 opaque
  DWORD bkColor;    // physical colour
  DWORD TextColor;  // physical colour
  SHORT TBreakExtra;
  SHORT BreakExtra;
  SHORT BreakErr;  // written back by a measuring text call
  SHORT BreakRem;
  SHORT BreakCount;
  SHORT CharExtra;
  BYTE further[18];  // the remaining colour and mode fields; never read
};
#pragma pack(pop)
static_assert(sizeof(LOGPEN) == 10 && sizeof(DRAWMODE) == 42);

struct LOGBRUSH {
  WORD lbStyle;
  ULONG_PTR lbColor;  // a COLORREF, or for BS_PATTERN a pointer to a BITMAP
  SHORT lbHatch;
  DWORD lbBkColor;
};

// A source or pattern bitmap. 24-bit pixels are red, green, blue; 1-bit pixels
// most significant bit first; rows run from bmBits downward by bmWidthBytes.
struct BITMAP {
  SHORT bmType;
  SHORT bmWidth;
  SHORT bmHeight;
  WORD bmWidthBytes;
  BYTE bmPlanes;
  BYTE bmBitsPixel;
  const void* bmBits;
};

// ---- Physical objects, written by BRSRealizeObject into caller memory ----

#pragma pack(push, 2)
struct BrsPhysPen {
  WORD style;  // 0 PS_SOLID or 5 PS_NULL
  SHORT widthX;
  SHORT widthY;
  DWORD colour;  // physical colour
};
#pragma pack(pop)
struct BrsPhysBrush {
  WORD style;        // lbStyle as given
  WORD hatch;        // lbHatch as given
  WORD patternBits;  // 0, or 24, 8 or 1 for a pattern brush
  WORD scale;        // low byte horizontal, high byte vertical scale factor
  DWORD colour;      // physical colour of lbColor
  DWORD cells[64];   // 8 rows of 8: colour in bits 0-23 (COLORREF order), 0xFF drawn mark in 24-31
};
static_assert(sizeof(BrsPhysPen) == 10 && sizeof(BrsPhysBrush) == 268);

// ---- Constants ----

constexpr UINT BRS_SETORIGIN = 0x2000;
constexpr UINT BRS_SETBANDRECT = 0x2001;
constexpr UINT BRS_CLEARBAND = 0x2002;

constexpr WORD BRS_MAGIC = 0x4252;

constexpr INT OBJ_PEN = 1;
constexpr INT OBJ_BRUSH = 2;

constexpr WORD PS_SOLID = 0;
constexpr WORD PS_NULL = 5;

constexpr WORD BS_SOLID = 0;
constexpr WORD BS_HOLLOW = 1;
constexpr WORD BS_HATCHED = 2;
constexpr WORD BS_PATTERN = 3;

constexpr SHORT HS_HORIZONTAL = 0;
constexpr SHORT HS_VERTICAL = 1;
constexpr SHORT HS_FDIAGONAL = 2;
constexpr SHORT HS_BDIAGONAL = 3;
constexpr SHORT HS_CROSS = 4;
constexpr SHORT HS_DIAGCROSS = 5;

constexpr SHORT TRANSPARENT = 1;
constexpr SHORT OPAQUE = 2;

constexpr SHORT R2_BLACK = 1;
constexpr SHORT R2_NOTMERGEPEN = 2;
constexpr SHORT R2_MASKNOTPEN = 3;
constexpr SHORT R2_NOTCOPYPEN = 4;
constexpr SHORT R2_MASKPENNOT = 5;
constexpr SHORT R2_NOT = 6;
constexpr SHORT R2_XORPEN = 7;
constexpr SHORT R2_NOTMASKPEN = 8;
constexpr SHORT R2_MASKPEN = 9;
constexpr SHORT R2_NOTXORPEN = 10;
constexpr SHORT R2_NOP = 11;
constexpr SHORT R2_MERGENOTPEN = 12;
constexpr SHORT R2_COPYPEN = 13;
constexpr SHORT R2_MERGEPENNOT = 14;
constexpr SHORT R2_MERGEPEN = 15;
constexpr SHORT R2_WHITE = 16;

// Output styles: the two scan-line styles and the compact row styles.
constexpr INT OS_SCANLINES = 4;
constexpr INT OS_POLYSCANLINE = 5;
constexpr INT OS_BEGINNSCAN = 80;
constexpr INT OS_ENDNSCAN = 81;
constexpr INT OS_BRSROWLISTS = 205;
constexpr INT OS_BRSROWSPANS = 305;
constexpr INT OS_BRSROWDELTAS8 = 405;
constexpr INT OS_BRSROWDELTAS4 = 505;

constexpr UINT ETO_OPAQUE = 2;
constexpr UINT ETO_CLIPPED = 4;

// Ternary raster-operation codes; bits 16-23 are the truth table (the ROP index).
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD NOTSRCERASE = 0x001100A6;
constexpr DWORD NOTSRCCOPY = 0x00330008;
constexpr DWORD SRCERASE = 0x00440328;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD PATINVERT = 0x005A0049;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD MERGEPAINT = 0x00BB0226;
constexpr DWORD MERGECOPY = 0x00C000CA;
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD DSPDXAX = 0x00E20746;
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD PATPAINT = 0x00FB0A09;
constexpr DWORD WHITENESS = 0x00FF0062;

// The result the replay engine counts as a failure of BRSPixel, BRSPolyPixel
// and BRSDevExtTextOut.
constexpr LONG BRS_FAILURE_32 = static_cast<LONG>(0x80000000u);

}  // namespace bandrast

// ---- Exports (ordinal in brackets) ----
//
// Every export but BRSEnable and BRSGetDeviceInfo takes the device handle first
// and returns 0 (and draws nothing) for a null, foreign or disabled handle.
// Results marked 16-bit are SHORT; callers look at nothing else.
//
// Record sizes: BRSOutput takes the byte size of its point data and
// BRSDevExtTextOut the size of the font image counted from the image's start
// (the font's bytes run from its header, image + fontOffset, to image +
// fontImageSize). A record or font that would be read outside them draws
// nothing and reports failure (0 from BRSOutput, BRS_FAILURE_32 from text).
// The two bitmap exports take the byte size of the BITMAPINFO (header with its
// colour table or masks) and of the bits: a bitmap whose header, table or rows
// do not fit them is refused with 0; a short colour table is padded with white
// and a run-length stream that ends early ends the picture.
extern "C" {

// [1] Bit-block transfer under a ternary raster operation.
SHORT BRSDevBitBlt(bandrast::BrsHandle* handle, INT dstX, INT dstY, const bandrast::BITMAP* source, INT srcX,
                   INT srcY, INT width, INT height, DWORD rop, const bandrast::BrsPhysBrush* brush,
                   bandrast::DRAWMODE* drawMode, const RECT* clip);
// [2] The device's physical colour of a COLORREF, also stored at out when given.
DWORD BRSColorInfo(bandrast::BrsHandle* handle, COLORREF colour, DWORD* out);
// [3] Escapes BRS_SETORIGIN, BRS_SETBANDRECT, BRS_CLEARBAND (low 16 bits); 1 done, 0 unknown or no input.
SHORT BRSControl(bandrast::BrsHandle* handle, INT escape, const void* input, void* output);
// [4] Destroys the device; the caller's buffers are untouched.
void BRSDisable(bandrast::BrsHandle* handle);
// [5] Creates a device over the caller's buffer(s); null when the descriptor is
// refused. Type 0: the resampling device (depth 24 colour, 0 gray written into
// a 24-bit buffer); vertical, when given, holds its vertical resolutions.
// Type 1 with a tag buffer: the tagged device, which needs depth 24.
bandrast::BrsHandle* BRSEnable(const bandrast::BrsSurfaceDesc* descriptor, const RECT* bandRect, void* buffer,
                               void* tagBuffer, const bandrast::BrsVerticalResolution* vertical = nullptr);
// [8] Scan-line output: 1 done, -1 unknown style, 0 point data beyond pointsSize.
SHORT BRSOutput(bandrast::BrsHandle* handle, INT style, INT count, const void* points,
                const bandrast::BrsPhysPen* pen, const bandrast::BrsPhysBrush* brush, bandrast::DRAWMODE* drawMode,
                const RECT* clip, SIZE_T pointsSize);
// [9] Writes one pixel under the DRAWMODE's Rop2 (result 0), or reads it without a DRAWMODE.
LONG BRSPixel(bandrast::BrsHandle* handle, INT x, INT y, DWORD colour, bandrast::DRAWMODE* drawMode,
              const RECT* clip);
// [10] Realizes a pen (kind 1) or brush (kind 2) into caller memory; sizes when output is null.
LONG BRSRealizeObject(bandrast::BrsHandle* handle, INT kind, const void* input, void* output,
                      const void* textXform);
// [14] Raster-font text; a count of 0 or less measures only.
LONG BRSDevExtTextOut(bandrast::BrsHandle* handle, INT x, INT y, const RECT* clip, const void* string, INT count,
                      const void* fontImage, INT fontOffset, bandrast::DRAWMODE* drawMode, const void* textXform,
                      const SHORT* widths, const RECT* opaque, UINT options, SIZE_T fontImageSize);
// [21] Device-independent bitmap rows startScan .. startScan + numScans - 1
// (counted from the bottom) one to one at (x, y); bits is the whole bitmap.
SHORT BRSDevSetDIBitsToDevice(bandrast::BrsHandle* handle, INT x, INT y, INT startScan, INT numScans,
                              const RECT* clip, bandrast::DRAWMODE* drawMode, const void* bits,
                              const BITMAPINFO* info, const void* conversion, SIZE_T infoSize, SIZE_T bitsSize);
// [28] Stretched device-independent bitmap: 1 drawn, 0 refused or outside the
// clip and the band. Codes with bits 24-31 set: 0x01000000 keeps the darker of
// band and source byte, any other draws nothing and answers 1.
SHORT BRSStretchDIBits(bandrast::BrsHandle* handle, INT fGet, INT dstX, INT dstY, INT dstW, INT dstH, INT srcX,
                       INT srcY, INT srcW, INT srcH, const void* bits, const BITMAPINFO* info, const void* conversion,
                       DWORD rop, const bandrast::BrsPhysBrush* brush, bandrast::DRAWMODE* drawMode,
                       const RECT* clip, SIZE_T infoSize, SIZE_T bitsSize);
// [100] Scaled size of a surface: out[0] width, out[1] height; 8, or 0 when
// refused. A resampling surface is measured at the descriptor's resolutions on
// both axes.
INT BRSGetDeviceInfo(const bandrast::BrsSurfaceDesc* descriptor, INT* out);
// [109] Paints every pixel of the rectangle with corners (x1, y1), (x2, y2), both included.
LONG BRSPolyPixel(bandrast::BrsHandle* handle, INT x1, INT y1, INT x2, INT y2, DWORD colour,
                  bandrast::DRAWMODE* drawMode, const RECT* clip);

}  // extern "C"
