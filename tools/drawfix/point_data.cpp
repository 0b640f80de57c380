/*
 * Encodes the spans of a figure as the little-endian point data of the different output styles,
 * each with the count that goes with it. What the count means depends on the layout, so data and
 * count must stay together. `RectangleFigure` picks the layout from the style number and hands a
 * rectangle to the matching encoder.
 */
#include "drawfix/point_data.h"

#include <stdexcept>

#include "drawfix/internal/little_endian.h"

namespace drawfix {
namespace {

// Takes signed values and keeps their low 16 bits, so -1 is stored as FF FF.
void Put16(Bytes& out, std::int32_t v) { internal::Put16(out, static_cast<std::uint32_t>(v)); }

void PutSpans(Bytes& out, const std::vector<Span>& spans) {
  for (const Span& s : spans) {
    Put16(out, s.first);
    Put16(out, s.second);
  }
}

}  // namespace

Points Scanlines(std::int16_t y, const std::vector<Span>& spans) {
  Points p;
  Put16(p.data, 0);
  Put16(p.data, y);
  PutSpans(p.data, spans);
  // The leading pair of 0 and `y` counts too: three spans give a count of 4 and 16 bytes.
  p.count = static_cast<std::uint16_t>(spans.size() + 1);
  return p;
}

Points PolyScanlines(const std::vector<PolyRecord>& records) {
  Points p;
  for (const PolyRecord& r : records) {
    // Counts values, not spans, and stands at both ends of the record: one span gives 2, top,
    // bottom, left, right, 2.
    const auto n = static_cast<std::int32_t>(2 * r.spans.size());
    Put16(p.data, n);
    Put16(p.data, r.top);
    Put16(p.data, r.bottom);
    PutSpans(p.data, r.spans);
    Put16(p.data, n);
  }
  p.count = static_cast<std::uint16_t>(records.size());
  return p;
}

Points RowLists(std::int16_t first_row, const std::vector<std::vector<Span>>& rows) {
  Points p;
  Put16(p.data, first_row);
  for (const auto& spans : rows) {
    // An empty row still writes its 0, which keeps later rows in their place.
    Put16(p.data, static_cast<std::int32_t>(2 * spans.size()));
    PutSpans(p.data, spans);
  }
  p.count = static_cast<std::uint16_t>(rows.size());
  return p;
}

Points RowSpans(std::int16_t first_row, const std::vector<Span>& rows) {
  Points p;
  Put16(p.data, first_row);
  PutSpans(p.data, rows);
  p.count = static_cast<std::uint16_t>(rows.size());
  return p;
}

Points RowDeltas8(std::int16_t first_row, Span first, const std::vector<std::pair<int, int>>& deltas) {
  Points p;
  Put16(p.data, first_row);
  PutSpans(p.data, {first});
  for (const auto& [left, right] : deltas) {
    // Checked before the cast, which would silently turn 128 into -128.
    if (left < -128 || left > 127 || right < -128 || right > 127) throw std::invalid_argument("delta out of a byte");
    p.data.push_back(static_cast<std::uint8_t>(left));
    p.data.push_back(static_cast<std::uint8_t>(right));
  }
  p.count = static_cast<std::uint16_t>(deltas.size() + 1);
  return p;
}

Points RowDeltas4(std::int16_t first_row, Span first, const std::vector<std::pair<int, int>>& deltas) {
  Points p;
  Put16(p.data, first_row);
  PutSpans(p.data, {first});
  for (const auto& [left, right] : deltas) {
    if (left < -8 || left > 7 || right < -8 || right > 7) throw std::invalid_argument("delta out of a nibble");
    // Left goes in the low nibble, right in the high one: -1 and 2 give 0x2F.
    p.data.push_back(static_cast<std::uint8_t>((left & 15) | (right & 15) << 4));
  }
  p.count = static_cast<std::uint16_t>(deltas.size() + 1);
  return p;
}

Points RectangleFigure(int style, std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom) {
  const int rows = bottom > top ? bottom - top : 0;
  const Span span{left, right};
  switch (style) {
    case 4:
    case 104:
      return Scanlines(top, {span});
    case 5:
    case 105:
      return PolyScanlines({{top, bottom, {span}}});
    case 205:
      return RowLists(top, std::vector<std::vector<Span>>(rows, {span}));
    case 305:
      return RowSpans(top, std::vector<Span>(rows, span));
    case 405:
      // The first span is itself a row, so 4 rows need 3 zero deltas. The test for zero rows keeps
      // -1 from becoming a huge vector size.
      return RowDeltas8(top, span, std::vector<std::pair<int, int>>(rows ? rows - 1 : 0, {0, 0}));
    case 505:
      return RowDeltas4(top, span, std::vector<std::pair<int, int>>(rows ? rows - 1 : 0, {0, 0}));
    default:
      throw std::invalid_argument("no such output style");
  }
}

}  // namespace drawfix
