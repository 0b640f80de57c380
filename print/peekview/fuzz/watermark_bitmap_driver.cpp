// The watermark picture loaded from bytes, tinted and asked for its palette.
// The first seven bytes choose the tint (density, colour, flags); the rest is
// the .BMP file. Every byte the loaded picture offers is read, so a header
// that promises more than the blocks hold shows up.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "watermark/watermark_bitmap.h"

namespace {

#define Check(condition)                                                              \
  do {                                                                                \
    if (!(condition)) {                                                               \
      std::fprintf(stderr, "watermark picture: line %d: %s\n", __LINE__, #condition); \
      std::abort();                                                                   \
    }                                                                                 \
  } while (0)

unsigned SumOfPicture(const peekview::CWatermarkBitmap& picture) {
  const BITMAPINFO* info = picture.Info();
  const auto* header = reinterpret_cast<const std::uint8_t*>(info);
  unsigned sum = 0;
  for (std::size_t i = 0; i < 40 + picture.ColourTableBytes(); ++i) sum += header[i];
  const std::int64_t height = picture.Height();
  const std::size_t rows = static_cast<std::size_t>(height < 0 ? -height : height);
  for (std::size_t i = 0; i < rows * picture.RowStride(); ++i) sum += picture.Bits()[i];
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 7) return 0;
  const WORD density = static_cast<WORD>(data[0] | data[1] << 8);
  const DWORD colour = data[2] | data[3] << 8 | data[4] << 16 | static_cast<DWORD>(data[5]) << 24;
  const std::uint8_t flags = data[6];
  peekview::CWatermarkBitmap picture;
  picture.CreateFromBytes(std::span<const std::uint8_t>(data + 7, size - 7));
  if (!picture.Loaded()) {
    Check(picture.Bits() == nullptr && picture.Info() == nullptr && picture.Palette() == nullptr);
    return 0;
  }
  Check(picture.Width() > 0 && picture.Height() != 0);
  Check(picture.RowStride() % 4 == 0);
  const int bits = picture.Info()->bmiHeader.biBitCount;
  Check(bits == 1 || bits == 4 || bits == 8 || bits == 24);
  unsigned sum = SumOfPicture(picture);
  picture.Palette();
  picture.Tint(density, colour, flags & 1, flags & 2);
  sum += SumOfPicture(picture);
  if (bits <= 8 && picture.Colours() <= 256) Check(picture.Palette() != nullptr);
  picture.Tint(density, colour, flags & 4, flags & 8);
  sum += SumOfPicture(picture);
  // The sums are kept, so that every pixel is read.
  asm volatile("" : : "r"(sum));
  return 0;
}
