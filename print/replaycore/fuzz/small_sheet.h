// A 96 x 80 sheet of 16-row (or 16-column) bands on any print device, drawn
// band by band the way the sheet loop draws a page. Shared by the fuzz
// targets that render what they read.
#pragma once

#include <cstdint>
#include <memory>

#include "objects/object_store.h"
#include "plan/band_assignment.h"
#include "plan/band_element_lists.h"
#include "render/render_device.h"
#include "status/replay_exception.h"
#include "store/journal.h"

namespace replaycore::fuzzing {

class SmallSheetPlan : public BandPlan {
 protected:
  RECT ComputeBandSize(int orientation, const Extent& size) const override {
    if (orientation < 2) return RECT{0, 0, static_cast<LONG>(size.x), 16};
    return RECT{0, 0, 16, static_cast<LONG>(size.y)};
  }
};

inline std::unique_ptr<RenderDevice> SmallSheetDevice(int which) {
  switch (which % 3) {
    case 0: return std::make_unique<PrintDevice24>();
    case 1: return std::make_unique<PrintDevice8>();
    default: return std::make_unique<PrintDevice24Plus8>();
  }
}

// Draws the journal's elements on every band; a band that fails leaves its
// elements locked and the next band goes on, as the sheet loop does; every
// element is unlocked at the end.
inline void RenderEveryBand(ObjectStore& store, Journal& journal, int device_kind, int orientation,
                            const std::uint8_t* placement) {
  SmallSheetPlan plan;
  plan.Setup(orientation, {96, 80}, {360, 360}, {360, 360});
  auto device = SmallSheetDevice(device_kind);
  device->Attach(&store, &plan);
  BandElementLists lists(&plan);
  Journal* journals[] = {&journal};
  AssignBands(&lists, journals, 1, placement, nullptr);
  plan.Reset();
  lists.ResetBands();
  plan.Next();
  lists.NextBand();
  while (plan.current() < plan.count()) {
    device->ClearBand();
    try {
      device->RenderBand(journals, &lists, 1, placement);
    } catch (const ReplayException::RepExp&) {
    }
    plan.Next();
    lists.NextBand();
  }
  journal.UnlockAll();
}

}  // namespace replaycore::fuzzing
