// The packed point data of the scan-line styles, checked against its size
// before any of it is drawn.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bandrast {

// True when `count` records of `style` (low 16 bits) lie within `size` bytes
// at `data`. Styles that read nothing, and unknown styles, always fit.
bool SpanRecordsFit(int style, unsigned count, const std::uint8_t* data, std::size_t size);

// Reads a little-endian signed or unsigned 16-bit value.
inline int ReadI16(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] | (p[1] << 8)); }
inline unsigned ReadU16(const std::uint8_t* p) { return static_cast<unsigned>(p[0] | (p[1] << 8)); }

}  // namespace bandrast
