// Scan-line output of the direct devices: the styles' records are walked in
// caller coordinates, moved by the drawing offset, cut to the band and the
// clip, and painted span by span.
#include <algorithm>

#include "device/raster_device.h"
#include "span/span_records.h"

namespace bandrast {

// The brush is prepared before the records are looked at, so even a call that draws nothing passes
// through Prepare. Returns 1 when finished or when nothing is visible, 0 when the records are
// refused or a scratch buffer was missing, and -1 for an unknown style.
SHORT BrsRasterDevice::Output(INT style, INT count, const void* points, SIZE_T pointsSize, const BrsPhysPen* pen,
                              const BrsPhysBrush* brush, DRAWMODE* drawMode, const RECT* clip) {
  brush_.Prepare(pen, brush, drawMode);
  if (brush_.kind() == BrsPreparedBrush::kNone) return 1;
  // After kDraw the clip is non-null, the count is at least 1 and the records lie inside the
  // buffer; the loops below rely on this and read without further size checks.
  const SpanCall call = ClassifySpanCall(style, count, points, pointsSize, clip != nullptr);
  if (call.outcome == SpanCall::kAnswer) return call.answer;
  const int kind = call.kind;
  const unsigned n = call.count;
  const std::uint8_t* data = call.data;

  const long long dx = offset_.x, dy = offset_.y;
  const Box area = DrawableBand().Intersect(Box::Of(*clip).Moved(dx, dy));
  if (area.Empty()) return 1;

  auto paintPair = [&](long long y, int left, int right) {
    // The right end is exclusive: the pair 10, 14 paints columns 10 to 13. Pairs that are empty,
    // reversed or cut away entirely fail l < r.
    long long l = std::max(left + dx, area.left);
    long long r = std::min(right + dx, area.right);
    if (l < r) PaintSpan(y, l, r);
  };
  auto paintList = [&](long long y, const std::uint8_t* xs, unsigned values) {
    // Values are consumed in pairs, so an odd last one is ignored: 5 values give two spans.
    for (unsigned i = 0; i + 1 < values; i += 2) paintPair(y, ReadI16(xs + 2 * i), ReadI16(xs + 2 * i + 2));
  };

  switch (kind) {
    case OS_SCANLINES:
    case OS_SCANLINES + 100: {
      if (n < 2) return 1;
      // Record 0 carries the row in its second value; the spans start at record 1.
      long long y = ReadI16(data + 2) + dy;
      if (y < area.top || y >= area.bottom) return 1;
      for (unsigned i = 1; i < n; ++i) paintPair(y, ReadI16(data + 4 * i), ReadI16(data + 4 * i + 2));
      return 1;
    }
    case OS_POLYSCANLINE:
    case OS_POLYSCANLINE + 100: {
      std::size_t pos = 0;
      SHORT result = 1;
      for (unsigned record = 0; record < n; ++record) {
        const std::uint8_t* p = data + pos;
        const unsigned values = ReadU16(p);
        // A record takes 6 header bytes, its values and 2 unread bytes, so 4 values make 16. The
        // position moves on before any continue, otherwise a skipped record would be read again.
        pos += 2 * static_cast<std::size_t>(values) + 8;
        const long long top = std::max(ReadI16(p + 2) + dy, area.top);
        const long long bottom = std::min(ReadI16(p + 4) + dy, area.bottom);
        if (top >= bottom) continue;
        // The record's spans are cut once and painted on every row of its range.
        auto* cut = reinterpret_cast<std::int32_t*>(scratch_.Acquire(4 * static_cast<std::size_t>(values)));
        // A record without a buffer is dropped and makes the result 0, yet later records are still
        // painted.
        if (!cut) {
          scratch_.Release();
          result = 0;
          continue;
        }
        unsigned kept = 0;
        for (unsigned i = 0; i + 1 < values; i += 2) {
          long long l = std::max(ReadI16(p + 6 + 2 * i) + dx, area.left);
          long long r = std::min(ReadI16(p + 8 + 2 * i) + dx, area.right);
          if (l < r) {
            cut[kept++] = static_cast<std::int32_t>(l);
            cut[kept++] = static_cast<std::int32_t>(r);
          }
        }
        for (long long y = top; y < bottom; ++y)
          for (unsigned i = 0; i < kept; i += 2) PaintSpan(y, cut[i], cut[i + 1]);
        scratch_.Release();
      }
      return result;
    }
    case OS_BRSROWLISTS: {
      long long y = ReadI16(data) + dy;
      std::size_t pos = 2;
      for (unsigned row = 0; row < n && y < area.bottom; ++row, ++y) {
        const unsigned values = ReadU16(data + pos);
        // Rows above the band are not painted, but their length must still be read to find the
        // next row.
        if (y >= area.top) paintList(y, data + pos + 2, values);
        pos += 2 + 2 * static_cast<std::size_t>(values);
      }
      return 1;
    }
    case OS_BRSROWSPANS: {
      long long y = ReadI16(data) + dy;
      for (unsigned row = 0; row < n && y < area.bottom; ++row, ++y)
        if (y >= area.top) paintPair(y, ReadI16(data + 2 + 4 * row), ReadI16(data + 4 + 4 * row));
      return 1;
    }
    case OS_BRSROWDELTAS8:
    case OS_BRSROWDELTAS4: {
      if (n == 0) return 1;
      long long y = ReadI16(data) + dy;
      int left = ReadI16(data + 2);
      int right = ReadI16(data + 4);
      const std::uint8_t* deltas = data + 6;
      for (unsigned row = 0; row < n && y < area.bottom; ++row, ++y) {
        // Row 0 uses the absolute ends; each later row adds its deltas even above the band,
        // because the ends accumulate.
        if (row > 0) {
          if (kind == OS_BRSROWDELTAS8) {
            left += static_cast<std::int8_t>(deltas[0]);
            right += static_cast<std::int8_t>(deltas[1]);
            deltas += 2;
          } else {
            // Two signed 4-bit values: dleft in the low nibble, dright in the high one.
            left += static_cast<std::int8_t>(static_cast<std::uint8_t>(deltas[0] << 4)) >> 4;
            // Byte 0xE3 moves left by 3 and right by -2: each nibble sits at the top of a signed
            // byte, so the shift extends its sign.
            right += static_cast<std::int8_t>(deltas[0] & 0xF0) >> 4;
            deltas += 1;
          }
        }
        if (y >= area.top) paintPair(y, left, right);
      }
      return 1;
    }
  }
  return 1;
}

}  // namespace bandrast
