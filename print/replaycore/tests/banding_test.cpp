/*
 * Renders a recorded page in bands and requires the reassembled sheet to match, byte for byte, the
 * same page rendered as one band. Each Compose call writes the job's files, indexes the journal,
 * sets up a plan with the wanted cut, assigns elements to bands, then renders and copies band
 * after band. The plan and the element lists keep separate positions, so the two must be reset and
 * advanced together. The test repeats this for two jobs, three devices and four orientations.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "drawfix/samples.h"
#include "journal/pex_journal.h"
#include "objects/object_store.h"
#include "plan/band_assignment.h"
#include "plan/band_element_lists.h"
#include "render/render_device.h"
#include "tests/replay_fixture.h"

namespace replaycore {
namespace {

// Bands of a chosen height (or width, for strips): the page composed from
// them must not depend on where the sheet is cut.
class CutPlan : public BandPlan {
 public:
  explicit CutPlan(LONG step) : step_(step) {}

 protected:
  RECT ComputeBandSize(int orientation, const Extent& size) const override {
    if (orientation < 2) return RECT{0, 0, static_cast<LONG>(size.x), step_};
    return RECT{0, 0, step_, static_cast<LONG>(size.y)};
  }

 private:
  LONG step_;
};

constexpr LONG kWidth = 800, kHeight = 640;

std::vector<BYTE> Placement() {
  std::vector<BYTE> entry(kPlacementEntrySize);
  const LONG fields[] = {0, 0, 0, 0, kWidth, kHeight};
  std::memcpy(entry.data() + 4, fields, sizeof fields);
  return entry;
}

class BandingTest : public testing::MachineRootTest, public ::testing::WithParamInterface<int> {
 protected:
  // The sheet composed from its bands: plane 0 (and 1) as whole-page rows.
  std::vector<BYTE> Compose(const drawfix::RecordedJob& job, std::unique_ptr<RenderDevice> device, LONG step,
                            int orientation, int plane) {
    const std::string page = WriteFile("page.drawcmd", job.page);
    const std::string objects = WriteFile("page.drawobj", job.objects);
    ObjectStore store(objects.c_str());
    PexJournal journal(nullptr, page.c_str(), nullptr);
    journal.Index();
    CutPlan plan(step);
    plan.Setup(orientation, {kWidth, kHeight}, {360, 360}, {360, 360});
    // The plan is set up first, because Attach hands it to the device and the surface header is
    // read right after.
    device->Attach(&store, &plan);
    const BITMAPINFOHEADER* header = device->SurfaceHeader(plane);
    const DWORD pixel = header->biBitCount / 8;
    std::vector<BYTE> sheet(static_cast<std::size_t>(kWidth) * kHeight * pixel, 0);
    auto placement = Placement();
    BandElementLists lists(&plan);
    Journal* journals[] = {&journal};
    AssignBands(&lists, journals, 1, placement.data(), nullptr);
    plan.Reset();
    lists.ResetBands();
    plan.Next();
    lists.NextBand();
    while (plan.current() < plan.count()) {
      // Clears before each band so that nothing rendered for the previous one is copied with it.
      device->ClearBand();
      device->RenderBand(journals, &lists, 1, placement.data());
      const RECT band = plan.current_rect();
      const BYTE* bits = device->SurfaceBits(plane);
      const DWORD stride = device->SurfaceStride(plane);
      // Surface rows start at the band's own origin and are stride bytes apart, while the sheet
      // has no padding. In a 24-bit column band with left 32, row y lands at byte (y * 800 + 32) *
      // 3.
      for (LONG y = band.top; y < band.bottom; ++y)
        std::memcpy(&sheet[(static_cast<std::size_t>(y) * kWidth + band.left) * pixel],
                    bits + static_cast<std::size_t>(y - band.top) * stride, static_cast<std::size_t>(band.right - band.left) * pixel);
      plan.Next();
      lists.NextBand();
    }
    return sheet;
  }
};

TEST_P(BandingTest, TheComposedSheetDoesNotDependOnTheBandCut) {
  const int orientation = GetParam();
  struct Device {
    const char* name;
    std::unique_ptr<RenderDevice> (*make)();
    int plane;
  } devices[] = {
      {"24-bit", [] { return std::unique_ptr<RenderDevice>(new PrintDevice24()); }, 0},
      {"8-bit", [] { return std::unique_ptr<RenderDevice>(new PrintDevice8()); }, 0},
      {"colour plane of the tagged device", [] { return std::unique_ptr<RenderDevice>(new PrintDevice24Plus8()); }, 0},
  };
  for (const auto& job : {drawfix::EveryKindJob(), drawfix::DemoJob()}) {
    for (const auto& d : devices) {
      // A step as long as the whole cut direction yields a single band, which is the reference.
      // With step 96 the 640 lines make seven bands, the last one 64 high.
      const LONG whole = orientation < 2 ? kHeight : kWidth;
      const auto reference = Compose(job, d.make(), whole, orientation, d.plane);
      // Without this count a page that renders blank would match at every cut.
      std::size_t inked = 0;
      for (BYTE b : reference) inked += b != 255;
      EXPECT_GT(inked, 1000u) << d.name;
      for (LONG step : {32, 64, 96}) {
        const auto banded = Compose(job, d.make(), step, orientation, d.plane);
        ASSERT_EQ(banded.size(), reference.size());
        // The size itself stands for no difference. Reporting one offset keeps a failure readable,
        // where comparing the vectors would print their contents.
        std::size_t first_difference = banded.size();
        for (std::size_t i = 0; i < banded.size(); ++i)
          if (banded[i] != reference[i]) {
            first_difference = i;
            break;
          }
        EXPECT_EQ(first_difference, banded.size())
            << d.name << ", bands of " << step << ", orientation " << orientation << ": first difference at byte "
            << first_difference;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Orientations, BandingTest, ::testing::Values(0, 1, 2, 3),
                         [](const auto& info) { return "orientation" + std::to_string(info.param); });

}  // namespace
}  // namespace replaycore
