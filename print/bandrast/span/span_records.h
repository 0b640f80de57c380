// The packed point data of the scan-line styles, checked against its size
// before any of it is drawn.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bandrast {

// True when `count` records of `style` (low 16 bits) lie within `size` bytes
// at `data`. Styles that read nothing, and unknown styles, always fit.
bool SpanRecordsFit(int style, unsigned count, const std::uint8_t* data, std::size_t size);

// What an Output call asks for, before any drawing: its style (low 16 bits),
// its record count, and whether it draws at all. kAnswer means the call is
// finished and `answer` is its result (1: nothing to draw; -1: unknown style;
// 0: missing clip or records that do not fit their size).
struct SpanCall {
  enum Outcome { kDraw, kAnswer } outcome = kAnswer;
  short answer = 1;
  int kind = 0;
  unsigned count = 0;
  const std::uint8_t* data = nullptr;
};
SpanCall ClassifySpanCall(int style, int count, const void* points, std::size_t points_size, bool has_clip);

// Reads a little-endian signed or unsigned 16-bit value.
inline int ReadI16(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] | (p[1] << 8)); }
inline unsigned ReadU16(const std::uint8_t* p) { return static_cast<unsigned>(p[0] | (p[1] << 8)); }

}  // namespace bandrast
