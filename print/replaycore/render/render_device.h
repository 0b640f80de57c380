// The band buffers of a document and the band-rasteriser device drawing into
// them. Per band the document clears the buffers and calls RenderBand, which
// replays the elements the band's element lists name, page by page.
#pragma once

#include <memory>
#include <vector>

#include "bandrast.h"
#include "objects/realized_objects.h"
#include "plan/band_element_lists.h"
#include "plan/band_plan.h"
#include "store/journal.h"

namespace replaycore {

class ObjectStore;

class RenderDevice {
 public:
  virtual ~RenderDevice();
  RenderDevice(const RenderDevice&) = delete;
  RenderDevice& operator=(const RenderDevice&) = delete;

  // Allocates the surfaces and enables the rasteriser over them; InvalidArg
  // without a store or plan, BrsError when the rasteriser refuses.
  virtual void Attach(ObjectStore* store, const BandPlan* plan);
  void ClearBand();
  const BITMAPINFOHEADER* SurfaceHeader(int index) const;
  BYTE* SurfaceBits(int index) const;
  DWORD SurfaceStride(int index) const;
  int surface_count() const { return surface_count_; }

  // Replays the current band of every page: placements are n entries of 84
  // bytes, lists one BandElementLists per page.
  void RenderBand(Journal* const* journals, BandElementLists* lists, int n, const BYTE* placements);

 protected:
  struct SurfaceSpec {
    WORD bits;
  };
  RenderDevice(int surface_count, std::vector<SurfaceSpec> surfaces, WORD type, WORD depth);

 private:
  void AllocateSurfaces();
  void FreeSurfaces();
  void Enable();
  void Disable();
  void DrawElement(int kind, const void* payload, const RECT& page_clip);
  void FillOpaqueRect(const RECT& opaque, UINT options, bandrast::DRAWMODE& mode, const RECT& clip);

  ObjectStore* store_ = nullptr;
  const BandPlan* plan_ = nullptr;
  int surface_count_;
  std::vector<SurfaceSpec> specs_;
  WORD type_, depth_;
  std::vector<BITMAPINFOHEADER> headers_;
  std::vector<std::unique_ptr<BYTE[]>> buffers_;
  bandrast::BrsHandle* handle_ = nullptr;
  RealizedObjects objects_;
  bandrast::DRAWMODE state_mode_{};
};

// Print devices: output types 1 (24-bit), 257 (24-bit and an 8-bit tag
// plane) and 2 (8-bit grey); preview devices draw scaled into 24 bits.
class PrintDevice24 : public RenderDevice {
 public:
  PrintDevice24() : RenderDevice(1, {{24}}, bandrast::BRS_TYPE_DIRECT, 24) {}
};
class PrintDevice24Plus8 : public RenderDevice {
 public:
  PrintDevice24Plus8() : RenderDevice(2, {{24}, {8}}, bandrast::BRS_TYPE_DIRECT, 24) {}
};
class PrintDevice8 : public RenderDevice {
 public:
  PrintDevice8() : RenderDevice(1, {{8}}, bandrast::BRS_TYPE_DIRECT, 8) {}
};
class PreviewDevice24 : public RenderDevice {
 public:
  PreviewDevice24() : RenderDevice(1, {{24}}, bandrast::BRS_TYPE_SCALED, 24) {}
};
class PreviewDeviceGray24 : public RenderDevice {
 public:
  PreviewDeviceGray24() : RenderDevice(1, {{24}}, bandrast::BRS_TYPE_SCALED, 0) {}
};

}  // namespace replaycore
