// The pen and brush a render device draws with, realized for the band
// rasteriser only when the requested draw-object offset changes: neighbouring
// drawing calls nearly always share them.
#pragma once

#include "bandrast.h"
#include "platform/win_types.h"

namespace replaycore {

class ObjectStore;

class RealizedObjects {
 public:
  using RealizeFunction = LONG (*)(bandrast::BrsHandle* handle, INT kind, const void* input, void* output,
                                   const void* textXform);

  RealizedObjects() { Reset(); }

  void Reset();
  void Attach(ObjectStore* store, bandrast::BrsHandle* handle);
  // The physical object for the current request, or null for -1. A refused
  // realization raises BrsError and keeps the old realized offset, so the
  // next call tries again.
  const bandrast::BrsPhysPen* RealizedPen();
  const bandrast::BrsPhysBrush* RealizedBrush();

  // Written by the render device before each drawing call.
  LONG penRequest = -1;
  LONG brushRequest = -1;

  LONG realizedPen() const { return realized_pen_; }
  LONG realizedBrush() const { return realized_brush_; }
  // The rasteriser entry used (tests count calls through their own).
  void SetRealizeFunction(RealizeFunction function) { realize_ = function; }

 private:
  ObjectStore* store_ = nullptr;
  bandrast::BrsHandle* handle_ = nullptr;
  LONG realized_pen_ = -1;
  bandrast::BrsPhysPen pen_{};
  LONG realized_brush_ = -1;
  bandrast::BrsPhysBrush brush_{};
  RealizeFunction realize_ = &BRSRealizeObject;
};

// The native logical brush (and pattern BITMAP) built from a brush record's
// bytes; pattern bits point into data. OutOfRange for a record too short for
// its style.
struct NativeBrush {
  bandrast::LOGBRUSH brush;
  bandrast::BITMAP pattern;
};
void BuildNativeBrush(const BYTE* data, DWORD length, NativeBrush& out);

}  // namespace replaycore
