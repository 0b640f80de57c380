// The blit routines and what their raster-operation index reads.
#pragma once

#include <cstdint>

namespace bandrast {

enum class BltOp : std::uint8_t {
  Rop3,
  Blackness,
  Whiteness,
  NotSrcErase,
  NotSrcCopy,
  SrcErase,
  DstInvert,
  SrcInvert,
  SrcAnd,
  MergePaint,
  SrcCopy,
  SrcPaint,
  PatInvert,
  PatCopy,
  MergeCopy,
  PatPaint,
  Dspdxax,
};

// The ROP index (truth table) of a raster-operation code.
constexpr unsigned RopIndex(std::uint32_t rop) { return (rop >> 16) & 0xFF; }
// The index depends on the pattern when its high nibble differs from its low nibble.
constexpr bool RopUsesPattern(unsigned index) { return (index >> 4) != (index & 0x0F); }
// The index depends on the source when bits 0,1,4,5 differ from bits 2,3,6,7.
constexpr bool RopUsesSource(unsigned index) { return (index & 0x33) != ((index >> 2) & 0x33); }
// The index depends on the destination when its even bits differ from its odd bits.
constexpr bool RopUsesDestination(unsigned index) { return (index & 0x55) != ((index >> 1) & 0x55); }

// The dedicated routine for an index, or Rop3 for the general evaluation.
// Index 0xAA (the destination itself) is handled before dispatch.
BltOp DedicatedOp(unsigned index);

}  // namespace bandrast
