/*
 * Maps a raster operation's truth-table byte to the routine that computes exactly that table, so a
 * case value and its routine must change together.
 */
#include "blit/blit_op.h"

namespace bandrast {

BltOp DedicatedOp(unsigned index) {
  switch (index) {
    case 0x00: return BltOp::Blackness;
    case 0x11: return BltOp::NotSrcErase;
    case 0x33: return BltOp::NotSrcCopy;
    case 0x44: return BltOp::SrcErase;
    case 0x55: return BltOp::DstInvert;
    case 0x5A: return BltOp::PatInvert;
    case 0x66: return BltOp::SrcInvert;
    case 0x88: return BltOp::SrcAnd;
    case 0xBB: return BltOp::MergePaint;
    case 0xC0: return BltOp::MergeCopy;
    case 0xCC: return BltOp::SrcCopy;
    // Bits 1, 5, 6 and 7 are set: the result is the pattern where the source is 1 and the
    // destination where it is 0.
    case 0xE2: return BltOp::Dspdxax;
    case 0xEE: return BltOp::SrcPaint;
    case 0xF0: return BltOp::PatCopy;
    case 0xFB: return BltOp::PatPaint;
    case 0xFF: return BltOp::Whiteness;
    default: return BltOp::Rop3;
  }
}

}  // namespace bandrast
