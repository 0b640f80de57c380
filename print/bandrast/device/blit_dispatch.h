// BitBlt of the direct devices: prepare the brush, set the blit clip and hand
// the call to the device's routine for the ROP index.
#pragma once

#include "device/raster_device.h"

namespace bandrast {

// The routine names are looked up in Device at compile time, so a class that lacks one of them
// fails to build here. Where a class declares them with the macro below they are virtual, and an
// override in a derived class is still reached through a reference to its base. The call record is
// shared by const reference, while offset and band go by value: a routine may adjust its own
// copies without the caller noticing. The routine's SHORT is returned unchanged.
template <class Device>
SHORT DispatchBitBlt(Device& device, const BrsBlitCall& call, POINT offset, RECT band) {
  // The choice takes two steps: RopIndex reduces the raster operation in the call to an index, and
  // DedicatedOp maps that index to a BltOp value. Only call.rop influences it; coordinates, source
  // and brush are left to the chosen routine. There is no default label, so a compiler that warns
  // about unhandled enumerators can point out a missing case. A new BltOp value needs a case here
  // as well as an entry in both macro lists below.
  switch (DedicatedOp(RopIndex(call.rop))) {
    case BltOp::Rop3: return device.BltRop3(call, offset, band);
    case BltOp::Blackness: return device.BltBlackness(call, offset, band);
    case BltOp::Whiteness: return device.BltWhiteness(call, offset, band);
    case BltOp::NotSrcErase: return device.BltNotSrcErase(call, offset, band);
    case BltOp::NotSrcCopy: return device.BltNotSrcCopy(call, offset, band);
    case BltOp::SrcErase: return device.BltSrcErase(call, offset, band);
    case BltOp::DstInvert: return device.BltDstInvert(call, offset, band);
    case BltOp::SrcInvert: return device.BltSrcInvert(call, offset, band);
    case BltOp::SrcAnd: return device.BltSrcAnd(call, offset, band);
    case BltOp::MergePaint: return device.BltMergePaint(call, offset, band);
    case BltOp::SrcCopy: return device.BltSrcCopy(call, offset, band);
    case BltOp::SrcPaint: return device.BltSrcPaint(call, offset, band);
    case BltOp::PatInvert: return device.BltPatInvert(call, offset, band);
    case BltOp::PatCopy: return device.BltPatCopy(call, offset, band);
    case BltOp::MergeCopy: return device.BltMergeCopy(call, offset, band);
    case BltOp::PatPaint: return device.BltPatPaint(call, offset, band);
    case BltOp::Dspdxax: return device.BltDspdxax(call, offset, band);
  }
  // Every case returns by itself, so this is reached only for a value that matches none of them.
  // No routine has run then, and the caller receives 1.
  return 1;
}

// Declares the 17 blit routines of a direct device, in their table order.
#define BANDRAST_DECLARE_BLIT_ROUTINES                                                  \
  virtual SHORT BltRop3(const BrsBlitCall& call, POINT offset, RECT band);            \
  virtual SHORT BltBlackness(const BrsBlitCall& call, POINT offset, RECT band);       \
  virtual SHORT BltWhiteness(const BrsBlitCall& call, POINT offset, RECT band);       \
  virtual SHORT BltNotSrcErase(const BrsBlitCall& call, POINT offset, RECT band);     \
  virtual SHORT BltNotSrcCopy(const BrsBlitCall& call, POINT offset, RECT band);      \
  virtual SHORT BltSrcErase(const BrsBlitCall& call, POINT offset, RECT band);        \
  virtual SHORT BltDstInvert(const BrsBlitCall& call, POINT offset, RECT band);       \
  virtual SHORT BltSrcInvert(const BrsBlitCall& call, POINT offset, RECT band);       \
  virtual SHORT BltSrcAnd(const BrsBlitCall& call, POINT offset, RECT band);          \
  virtual SHORT BltMergePaint(const BrsBlitCall& call, POINT offset, RECT band);      \
  virtual SHORT BltSrcCopy(const BrsBlitCall& call, POINT offset, RECT band);         \
  virtual SHORT BltSrcPaint(const BrsBlitCall& call, POINT offset, RECT band);        \
  virtual SHORT BltPatInvert(const BrsBlitCall& call, POINT offset, RECT band);       \
  virtual SHORT BltPatCopy(const BrsBlitCall& call, POINT offset, RECT band);         \
  virtual SHORT BltMergeCopy(const BrsBlitCall& call, POINT offset, RECT band);       \
  virtual SHORT BltPatPaint(const BrsBlitCall& call, POINT offset, RECT band);        \
  virtual SHORT BltDspdxax(const BrsBlitCall& call, POINT offset, RECT band);

// Defines them over the shared blit engine.
#define BANDRAST_DEFINE_BLIT_ROUTINE(Class, Name)                                   \
  SHORT Class::Blt##Name(const BrsBlitCall& call, POINT offset, RECT band) {        \
    return RunBlit(BltOp::Name, call, offset, band);                                \
  }
// Expand this once, in a single source file, because the definitions are not inline. The class
// must have expanded the declaring macro and be able to call RunBlit with an operation, the call,
// the offset and the band. Each name is used twice: PatCopy yields the method BltPatCopy, whose
// body passes BltOp::PatCopy to RunBlit. A name must therefore match both a declared method and an
// enumerator. Keep this list equal to the declaring one: a definition without a declaration does
// not compile, and a virtual declared but never defined normally fails at link time.
#define BANDRAST_DEFINE_BLIT_ROUTINES(Class)                                                                 \
  BANDRAST_DEFINE_BLIT_ROUTINE(Class, Rop3)                                                                  \
  BANDRAST_DEFINE_BLIT_ROUTINE(Class, Blackness)                                                             \
  BANDRAST_DEFINE_BLIT_ROUTINE(Class, Whiteness)                                                             \
  BANDRAST_DEFINE_BLIT_ROUTINE(Class, NotSrcErase)                                                           \
  BANDRAST_DEFINE_BLIT_ROUTINE(Class, NotSrcCopy)                                                            \
  BANDRAST_DEFINE_BLIT_ROUTINE(Class, SrcErase)                                                              \
  BANDRAST_DEFINE_BLIT_ROUTINE(Class, DstInvert)                                                             \
  BANDRAST_DEFINE_BLIT_ROUTINE(Class, SrcInvert)                                                             \
  BANDRAST_DEFINE_BLIT_ROUTINE(Class, SrcAnd)                                                                \
  BANDRAST_DEFINE_BLIT_ROUTINE(Class, MergePaint)                                                            \
  BANDRAST_DEFINE_BLIT_ROUTINE(Class, SrcCopy)                                                               \
  BANDRAST_DEFINE_BLIT_ROUTINE(Class, SrcPaint)                                                              \
  BANDRAST_DEFINE_BLIT_ROUTINE(Class, PatInvert)                                                             \
  BANDRAST_DEFINE_BLIT_ROUTINE(Class, PatCopy)                                                               \
  BANDRAST_DEFINE_BLIT_ROUTINE(Class, MergeCopy)                                                             \
  BANDRAST_DEFINE_BLIT_ROUTINE(Class, PatPaint)                                                              \
  BANDRAST_DEFINE_BLIT_ROUTINE(Class, Dspdxax)

}  // namespace bandrast
