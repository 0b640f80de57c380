// The picture of a picture watermark: a .BMP file loaded into a 24-bit or
// palette device-independent bitmap, with a tinted working copy for drawing
// and a logical palette built from that copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/records.h"
#include "platform/ui/gdi.h"
#include "platform/win_types.h"

namespace peekview {

class CWatermarkBitmap {
 public:
  CWatermarkBitmap() = default;
  ~CWatermarkBitmap() { Destroy(); }
  CWatermarkBitmap(const CWatermarkBitmap&) = delete;
  CWatermarkBitmap& operator=(const CWatermarkBitmap&) = delete;

  // Loads the .BMP file at path (a Windows path); a file that cannot be
  // loaded leaves the object not loaded.
  void Create(const char* path);
  // Loads the picture from the bytes of a .BMP file, as Create does.
  void CreateFromBytes(std::span<const std::uint8_t> file);
  void Destroy();

  bool Loaded() const { return picture_ != nullptr; }
  LONG Width() const;
  LONG Height() const;  // negative for a top-down picture
  // The working copy's pixel rows, or nullptr.
  const BYTE* Bits() const;
  // The working copy's header with its colour table, or nullptr.
  const BITMAPINFO* Info() const;
  std::size_t RowStride() const { return row_stride_; }
  std::size_t ColourTableBytes() const { return colour_table_bytes_; }
  UINT Colours() const { return colours_; }
  // The palette of a palette picture, rebuilt from the working copy only
  // when it changed since it was last built; nullptr otherwise.
  HPALETTE Palette();
  // Recomputes the working copy from the loaded picture, unless it holds
  // this tint already.
  void Tint(WORD density, DWORD colour, BOOL apply_colour, BOOL grey);
  // How many times the working copy was recomputed.
  int TintCount() const { return tints_; }

 private:
  struct FreeBlock {
    void operator()(std::uint8_t* block) const { delete[] block; }
  };
  using Block = std::unique_ptr<std::uint8_t[], FreeBlock>;

  void TintPixels(const std::uint8_t* source, std::uint8_t* destination, std::size_t pixel_step,
                  std::size_t pixels_per_row, std::size_t rows, std::size_t row_stride, int density,
                  DWORD colour, bool apply_colour, bool grey) const;

  std::size_t block_size_ = 0;
  Block picture_;
  Block working_;
  std::size_t colour_table_bytes_ = 0;
  UINT colours_ = 0;
  std::size_t row_stride_ = 0;
  std::size_t pixel_bytes_ = 0;
  HPALETTE palette_ = nullptr;
  bool palette_changed_ = false;
  struct TintArguments {
    WORD density;
    DWORD colour;
    bool apply_colour, grey;
    bool operator==(const TintArguments&) const = default;
  };
  std::optional<TintArguments> last_tint_;
  int tints_ = 0;
};

}  // namespace peekview
