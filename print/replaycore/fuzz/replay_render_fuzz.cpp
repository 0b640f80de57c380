// Arbitrary draw-command and draw-object bytes replayed band by band on small
// sheets of every print device, with band assignment, drawing state and page
// clipping as a sheet uses them. Failures must be replay exceptions.
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "journal/pex_journal.h"
#include "objects/object_store.h"
#include "plan/band_assignment.h"
#include "plan/band_element_lists.h"
#include "render/render_device.h"
#include "status/replay_exception.h"

namespace {

// Bands of 16 rows (or columns) over a 96 x 80 sheet.
class SmallPlan : public replaycore::BandPlan {
 protected:
  RECT ComputeBandSize(int orientation, const replaycore::Extent& size) const override {
    if (orientation < 2) return RECT{0, 0, static_cast<LONG>(size.x), 16};
    return RECT{0, 0, 16, static_cast<LONG>(size.y)};
  }
};

std::unique_ptr<replaycore::RenderDevice> Device(int which) {
  switch (which % 3) {
    case 0: return std::make_unique<replaycore::PrintDevice24>();
    case 1: return std::make_unique<replaycore::PrintDevice8>();
    default: return std::make_unique<replaycore::PrintDevice24Plus8>();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  replaycore::fuzzing::Prepare();
  if (size < 4 || size > (1u << 20)) return 0;
  // Byte 0: device and orientation; bytes 1-2: where the objects end; then
  // the draw-object file and the draw-command file.
  const int device_kind = data[0] & 3;
  const int orientation = (data[0] >> 2) & 3;
  std::size_t split = static_cast<std::size_t>(data[1] | (data[2] << 8));
  data += 3;
  size -= 3;
  if (split > size) split = size;
  const std::string objects = replaycore::fuzzing::WriteInput("fuzz.dob", data, split);
  const std::string page = replaycore::fuzzing::WriteInput("fuzz.dc", data + split, size - split);
  using replaycore::ReplayException::RepExp;
  try {
    replaycore::ObjectStore store(objects.c_str());
    replaycore::PexJournal journal(nullptr, page.c_str(), nullptr);
    journal.Index();
    SmallPlan plan;
    plan.Setup(orientation, {96, 80}, {360, 360}, {360, 360});
    auto device = Device(device_kind);
    device->Attach(&store, &plan);
    std::uint8_t placement[replaycore::kPlacementEntrySize] = {};
    const LONG fields[] = {4, 3, 2, 1, 90, 76};  // origin, page rectangle
    std::memcpy(placement + 4, fields, sizeof fields);
    replaycore::BandElementLists lists(&plan);
    replaycore::Journal* journals[] = {&journal};
    replaycore::AssignBands(&lists, journals, 1, placement, nullptr);
    plan.Reset();
    lists.ResetBands();
    plan.Next();
    lists.NextBand();
    while (plan.current() < plan.count()) {
      device->ClearBand();
      try {
        device->RenderBand(journals, &lists, 1, placement);
      } catch (const RepExp&) {
        // A band that fails leaves its elements locked; the next band goes on.
      }
      plan.Next();
      lists.NextBand();
    }
    journal.UnlockAll();
  } catch (const RepExp&) {
  }
  return 0;
}
