// Scan-line output of the resampling device. Rows and columns are mapped to
// target pixels one by one, so several source rows landing on one target row
// each paint it in turn; the delta-4 row style draws only rows whose source row
// is a sample unit, so it paints each target row at most once.
#include <algorithm>
#include <limits>

#include "resample/scaled_device.h"
#include "span/span_records.h"

namespace bandrast {
SHORT BrsScaledDevice::Output(INT style, INT count, const void* points, SIZE_T pointsSize, const BrsPhysPen* pen,
                              const BrsPhysBrush* brush, DRAWMODE* drawMode, const RECT* clip) {
  BrsTargetDevice& target = *target_;
  target.PrepareBrush(pen, brush, drawMode);
  if (target.prepared_brush().kind() == BrsPreparedBrush::kNone) return 1;
  const SpanCall call = ClassifySpanCall(style, count, points, pointsSize, clip != nullptr);
  if (call.outcome == SpanCall::kAnswer) return call.answer;
  const int kind = call.kind;
  const unsigned n = call.count;
  const std::uint8_t* data = call.data;

  const SampleAxis& horizontal = grid_.horizontal;
  const SampleAxis& vertical = grid_.vertical;
  const long long dx = offset_.x, dy = offset_.y;
  auto mapX = [&](long long x) -> long long { return horizontal.ToTarget(ClampToLong(x + dx)); };
  auto mapY = [&](long long y) -> long long { return vertical.ToTarget(ClampToLong(y + dy)); };
  const Box clipT{mapX(clip->left), mapY(clip->top), mapX(clip->right), mapY(clip->bottom)};
  const Box area = target.drawable().Intersect(clipT);
  if (area.Empty()) return 1;

  auto paintPair = [&](long long ty, int left, int right) {
    const long long l = std::max(mapX(left), area.left);
    const long long r = std::min(mapX(right), area.right);
    if (l < r) target.Paint(ty, l, r);
  };
  // The target row of a record row, or -1 when it is not drawn.
  auto rowOf = [&](long long y) -> long long {
    const long long ty = kind == OS_BRSROWDELTAS4 ? vertical.SampleTarget(ClampToLong(y + dy)) : mapY(y);
    return (ty >= area.top && ty < area.bottom) ? ty : -1;
  };

  switch (kind) {
    case OS_SCANLINES:
    case OS_SCANLINES + 100: {
      if (n < 2) return 1;
      const long long ty = rowOf(ReadI16(data + 2));
      if (ty < 0) return 1;
      for (unsigned i = 1; i < n; ++i) paintPair(ty, ReadI16(data + 4 * i), ReadI16(data + 4 * i + 2));
      return 1;
    }
    case OS_POLYSCANLINE:
    case OS_POLYSCANLINE + 100: {
      std::size_t pos = 0;
      SHORT result = 1;
      for (unsigned record = 0; record < n; ++record) {
        const std::uint8_t* p = data + pos;
        const unsigned values = ReadU16(p);
        pos += 2 * static_cast<std::size_t>(values) + 8;
        const long long top = std::max(mapY(ReadI16(p + 2)), area.top);
        const long long bottom = std::min(mapY(ReadI16(p + 4)), area.bottom);
        if (top >= bottom) continue;
        // The record's x pairs are mapped once and painted on each of its rows.
        auto* cut = reinterpret_cast<std::int32_t*>(scratch_.Acquire(4 * static_cast<std::size_t>(values)));
        if (!cut) {
          scratch_.Release();
          result = 0;
          continue;
        }
        unsigned kept = 0;
        for (unsigned i = 0; i + 1 < values; i += 2) {
          const long long l = std::max(mapX(ReadI16(p + 6 + 2 * i)), area.left);
          const long long r = std::min(mapX(ReadI16(p + 8 + 2 * i)), area.right);
          if (l < r) {
            cut[kept++] = static_cast<std::int32_t>(l);
            cut[kept++] = static_cast<std::int32_t>(r);
          }
        }
        for (long long ty = top; ty < bottom; ++ty)
          for (unsigned i = 0; i < kept; i += 2) target.Paint(ty, cut[i], cut[i + 1]);
        scratch_.Release();
      }
      return result;
    }
    case OS_BRSROWLISTS: {
      long long y = ReadI16(data);
      std::size_t pos = 2;
      for (unsigned row = 0; row < n; ++row, ++y) {
        const unsigned values = ReadU16(data + pos);
        const long long ty = rowOf(y);
        if (ty >= 0)
          for (unsigned i = 0; i + 1 < values; i += 2)
            paintPair(ty, ReadI16(data + pos + 2 + 2 * i), ReadI16(data + pos + 4 + 2 * i));
        pos += 2 + 2 * static_cast<std::size_t>(values);
      }
      return 1;
    }
    case OS_BRSROWSPANS: {
      long long y = ReadI16(data);
      for (unsigned row = 0; row < n; ++row, ++y) {
        const long long ty = rowOf(y);
        if (ty >= 0) paintPair(ty, ReadI16(data + 2 + 4 * row), ReadI16(data + 4 + 4 * row));
      }
      return 1;
    }
    case OS_BRSROWDELTAS8:
    case OS_BRSROWDELTAS4: {
      long long y = ReadI16(data);
      int left = ReadI16(data + 2);
      int right = ReadI16(data + 4);
      const std::uint8_t* deltas = data + 6;
      for (unsigned row = 0; row < n; ++row, ++y) {
        if (row > 0) {
          if (kind == OS_BRSROWDELTAS8) {
            left += static_cast<std::int8_t>(deltas[0]);
            right += static_cast<std::int8_t>(deltas[1]);
            deltas += 2;
          } else {
            // Two signed 4-bit values: dleft in the low nibble, dright in the high one.
            left += static_cast<std::int8_t>(static_cast<std::uint8_t>(deltas[0] << 4)) >> 4;
            right += static_cast<std::int8_t>(deltas[0] & 0xF0) >> 4;
            deltas += 1;
          }
        }
        const long long ty = rowOf(y);
        if (ty >= 0) paintPair(ty, left, right);
      }
      return 1;
    }
  }
  return 1;
}

}  // namespace bandrast
