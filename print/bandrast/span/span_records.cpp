/*
 * Decides whether a packed scan-line call may be drawn. ClassifySpanCall narrows style and count
 * to 16 bits, answers calls that need no drawing and has SpanRecordsFit measure the records of the
 * rest. A kDraw outcome thus promises the drawing loop a clip and reads that stay inside the
 * buffer.
 */
#include "span/span_records.h"

#include "bandrast.h"

namespace bandrast {

bool SpanRecordsFit(int style, unsigned count, const std::uint8_t* data, std::size_t size) {
  if (!data) size = 0;
  std::size_t needed = 0;
  switch (style) {
    case OS_SCANLINES:
    case OS_SCANLINES + 100:
      needed = static_cast<std::size_t>(count) * 4;
      break;
    case OS_POLYSCANLINE:
    case OS_POLYSCANLINE + 100: {
      std::size_t pos = 0;
      for (unsigned i = 0; i < count; ++i) {
        // The position never passes size, so the unsigned subtraction cannot wrap. The fixed bytes
        // are checked first because the value count is read from them.
        if (size - pos < 8) return false;
        std::size_t record = 2 * static_cast<std::size_t>(ReadU16(data + pos)) + 8;
        if (size - pos < record) return false;
        pos += record;
      }
      return true;
    }
    case OS_BRSROWLISTS: {
      if (count == 0) return true;
      if (size < 2) return false;
      std::size_t pos = 2;
      for (unsigned i = 0; i < count; ++i) {
        if (size - pos < 2) return false;
        std::size_t record = 2 * static_cast<std::size_t>(ReadU16(data + pos)) + 2;
        if (size - pos < record) return false;
        pos += record;
      }
      return true;
    }
    case OS_BRSROWSPANS:
      needed = count ? 2 + 4 * static_cast<std::size_t>(count) : 0;
      break;
    case OS_BRSROWDELTAS8:
      // Row 0 takes 6 bytes (y, left, right) and each later row 2, so 3 rows need 10 bytes; with
      // 4-bit deltas they need 8.
      needed = count ? 6 + 2 * (static_cast<std::size_t>(count) - 1) : 0;
      break;
    case OS_BRSROWDELTAS4:
      needed = count ? 6 + (static_cast<std::size_t>(count) - 1) : 0;
      break;
    default:
      return true;
  }
  return needed <= size;
}

SpanCall ClassifySpanCall(int style, int count, const void* points, std::size_t points_size, bool has_clip) {
  SpanCall call;
  call.kind = style & 0xFFFF;
  call.count = static_cast<unsigned>(count) & 0xFFFF;
  call.data = static_cast<const std::uint8_t*>(points);
  switch (call.kind) {
    case OS_BEGINNSCAN:
    case OS_ENDNSCAN:
      return call;
    case OS_SCANLINES:
    case OS_SCANLINES + 100:
    case OS_POLYSCANLINE:
    case OS_POLYSCANLINE + 100:
    case OS_BRSROWLISTS:
    case OS_BRSROWSPANS:
    case OS_BRSROWDELTAS8:
    case OS_BRSROWDELTAS4:
      break;
    default:
      call.answer = -1;
      return call;
  }
  // Null data is an accepted no-op for these two styles, even without a clip; this test must come
  // before the clip check.
  if ((call.kind == OS_SCANLINES || call.kind == OS_SCANLINES + 100) && !call.data) return call;
  if (!has_clip || !SpanRecordsFit(call.kind, call.count, call.data, points_size)) {
    call.answer = 0;
    return call;
  }
  if (call.count == 0) return call;
  call.outcome = SpanCall::kDraw;
  return call;
}

}  // namespace bandrast
