// The picture control's header and colour-table reader over arbitrary bytes:
// the rows it hands over lie inside the resource, and drawing them through
// the drawing form of the header reads nothing else.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/packed_dib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> resource(data, data + size);
  auto dib = statwin::ReadPackedDib(resource.data(), resource.size());
  if (!dib) return 0;
  if (dib->bits < resource.data() || dib->bits + dib->bits_size > resource.data() + resource.size()) __builtin_trap();
  unsigned sum = 0;
  for (std::size_t i = 0; i < dib->bits_size; ++i) sum += dib->bits[i];
  for (int i = 0; i < 256; ++i) sum += dib->Colour(i).rgbRed;
  const auto* info = dib->Info();
  if (info->bmiHeader.biSize != 40 || info->bmiHeader.biClrUsed > 256) __builtin_trap();
  // The drawing form holds its masks and table, and run lengths their encoded size.
  const std::size_t masks = info->bmiHeader.biCompression == BI_BITFIELDS ? 12 : 0;
  if (dib->info.size() != 40 + masks + info->bmiHeader.biClrUsed * 4) __builtin_trap();
  if (dib->Encoded() && info->bmiHeader.biSizeImage != dib->bits_size) __builtin_trap();
  return static_cast<int>(sum & 0);
}
