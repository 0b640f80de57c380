// Internal to the drawing layer: the pixels a raster device context draws
// on. Coordinates are device pixels of the context; every call keeps to the
// context's clip.
#pragma once

#include "platform/ui/internal/gdi_objects.h"

namespace platform::ui {

class RasterSurface {
 public:
  virtual ~RasterSurface() = default;
  virtual void Fill(const DcObject& dc, const RECT& device, COLORREF colour) = 0;
  // A pen line from `from` to `to` in the context's pen, style and background
  // mode; the last point is left out when `skip_last` (LineTo).
  virtual void Line(const DcObject& dc, POINT from, POINT to, bool skip_last = false) = 0;
  // Inverts every other pixel of the rectangle's border: twice restores it.
  virtual void FocusRect(const DcObject& dc, const RECT& device) = 0;
  virtual void Text(const DcObject& dc, int x, int y, UINT options, const RECT* rect, const char* text, int count) = 0;
  // source: a memory context's bitmap, or nullptr for raster operations without one.
  virtual void Blit(const DcObject& dc, int x, int y, int width, int height, const BitmapObject* source, int source_x,
                    int source_y, int source_width, int source_height, DWORD rop) = 0;
  virtual void StretchDib(const DcObject& dc, int x, int y, int width, int height, int source_x, int source_y,
                          int source_width, int source_height, const void* bits, const BITMAPINFO* info,
                          std::size_t info_size, std::size_t bits_size, DWORD rop) = 0;
  virtual void SetDib(const DcObject& dc, int x, int y, int width, int height, int source_x, int source_y,
                      UINT start_scan, UINT lines, const void* bits, const BITMAPINFO* info, std::size_t info_size,
                      const DibLayout& layout) = 0;
  virtual COLORREF Pixel(int x, int y) const = 0;
};

// Makes a memory context draw on its selected bitmap (through the band
// rasteriser; without it the context only records). Called whenever the
// selected bitmap changes.
void BindMemorySurface(DcObject& dc);

}  // namespace platform::ui
