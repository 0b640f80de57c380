// Byte-wise row kernels of the span painter. Each runs over plain byte arrays
// so the compiler can vectorise it; the operation is chosen once per row.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bandrast {

// The truth table of a binary raster operation: the low four bits of Rop2 - 1.
// Bit 0 gives the result where pen and destination are 0, bit 1 where the pen
// is 0 and the destination 1, bit 2 where the pen is 1 and the destination 0,
// bit 3 where both are 1.
inline unsigned Rop2Table(int rop2) { return static_cast<unsigned>(rop2 - 1) & 15u; }

inline std::uint8_t Rop2Byte(std::uint8_t p, std::uint8_t d, unsigned table) {
  std::uint8_t r = 0;
  if (table & 1) r |= static_cast<std::uint8_t>(~p & ~d);
  if (table & 2) r |= static_cast<std::uint8_t>(~p & d);
  if (table & 4) r |= static_cast<std::uint8_t>(p & ~d);
  if (table & 8) r |= static_cast<std::uint8_t>(p & d);
  return r;
}

// Fills n bytes with a pattern that repeats every periodBytes bytes. `run`
// holds runBytes bytes of it (a whole number of periods) starting at the
// right phase.
void PeriodicFill(std::uint8_t* dst, std::size_t n, const std::uint8_t* run, std::size_t runBytes,
                  std::size_t periodBytes);

// dst = ROP2(p, dst) for every byte.
void Rop2Row(std::uint8_t* dst, const std::uint8_t* p, std::size_t n, unsigned table);
// As Rop2Row where the mask byte is 0xFF; bytes under a 0 mask stay.
void Rop2RowMasked(std::uint8_t* dst, const std::uint8_t* p, const std::uint8_t* mask, std::size_t n,
                   unsigned table);
void XorRow(std::uint8_t* dst, const std::uint8_t* p, std::size_t n);

}  // namespace bandrast
