// Bitmap headers, colour tables, run-length streams and rows from arbitrary
// bytes, drawn with arbitrary small geometry onto a small band in every pixel
// form. The sanitizers watch every read of the spans and every write of the band.
#include <cstdint>
#include <cstring>
#include <vector>

#include "dib/dib_transfer.h"
#include "platform/byte_order.h"

namespace {

constexpr int kBandWidth = 61;
constexpr int kBandHeight = 37;
constexpr std::size_t kControlBytes = 1 + 16 + 2;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace bandrast;
  if (size < kControlBytes) return 0;
  const std::uint8_t flags = data[0];
  std::int16_t g[8];
  for (int i = 0; i < 8; ++i) g[i] = static_cast<std::int16_t>(platform::load_le16(data + 1 + 2 * i));
  const std::size_t info_size = platform::load_le16(data + 17);
  const std::uint8_t* rest = data + kControlBytes;
  const std::size_t rest_size = size - kControlBytes;
  const std::size_t info_bytes = info_size < rest_size ? info_size : rest_size;
  // Exact-size copies, so that any read past either span is caught.
  const std::vector<std::uint8_t> info(rest, rest + info_bytes);
  const std::vector<std::uint8_t> bits(rest + info_bytes, rest + rest_size);

  BrsDibReader reader;
  if (reader.Open(info, bits) != DibRefusal::kNone) return 0;

  DibStretchRequest request;
  request.dstX = g[0] % 80;
  request.dstY = g[1] % 50;
  request.dstW = g[2] % 200;
  request.dstH = g[3] % 200;
  request.srcX = g[4];
  request.srcY = g[5];
  request.srcW = g[6];
  request.srcH = g[7];
  request.clip = RECT{-5, -5, kBandWidth + 5, kBandHeight + 5};
  request.band = RECT{flags & 8 ? 10 : 0, flags & 16 ? 7 : 0, kBandWidth, kBandHeight};
  request.sourceWidth = reader.width();
  request.sourceHeight = reader.height();
  request.topDown = reader.top_down();
  if (flags & 1) {
    request = DibStretchRequest::ForRows(request.dstX, request.dstY, g[5], g[7] % 300, request.clip, request.band,
                                         reader.width(), reader.height(), reader.top_down());
  }
  DibStretchPlan plan;
  if (MapDibRects(request, plan) != DibStretchOutcome::kReady) return 0;

  const DibPixelForm form = static_cast<DibPixelForm>((flags >> 1) % 3);
  const std::size_t stride = (static_cast<std::size_t>(kBandWidth) * BytesPerPixel(form) + 3) & ~std::size_t{3};
  std::vector<std::uint8_t> band(stride * kBandHeight, 0xFF);
  BrsDibTransfer transfer;
  if (!transfer.Begin(reader, plan, form, (flags & 32) == 0)) return 0;
  std::uint8_t* row = band.data() + static_cast<std::size_t>(plan.visibleTop) * stride;
  int rows = plan.visibleTop;
  for (int i = 0; i < transfer.source_rows(); ++i) {
    const int n = transfer.NextDibRow(row);
    for (int k = 1; k < n; ++k) {
      std::memcpy(row + k * stride + transfer.x_byte_offset(), row + transfer.x_byte_offset(), transfer.span_bytes());
    }
    row += static_cast<std::size_t>(n) * stride;
    rows += n;
    if (rows > kBandHeight) __builtin_trap();  // rows beyond the visible rectangle
  }
  return 0;
}
