// Page flips and zoom changes leave nothing behind: the process's global,
// local and heap blocks and its GDI objects stay flat over a hundred of them,
// and are back where they started once the library is unloaded.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/memory.h"
#include "platform/modules.h"
#include "platform/ui/gdi.h"
#include "preview_fixture.h"

namespace peekview::testing {
namespace {

struct LiveCounts {
  std::size_t blocks = 0;
  std::size_t gdi_objects = 0;
  bool operator==(const LiveCounts&) const = default;
};

LiveCounts CountLive() { return LiveCounts{platform::LiveAllocationCount(), platform::ui::LiveGdiObjectCount()}; }

void PrintTo(const LiveCounts& counts, std::ostream* out) {
  *out << counts.blocks << " blocks, " << counts.gdi_objects << " GDI objects";
}

class Allocations : public PreviewTest {};

TEST_F(Allocations, StayFlatOverAHundredFlipsAndZoomsAndGoBackAfterUnload) {
  FreeLibrary(library_);
  library_ = nullptr;
  const LiveCounts start = CountLive();
  Reload();
  {
    host_.SetJob(3);
    PreviewSession session(library_, host_);
    for (int page = 1; page <= 3; ++page) session.Page(page);
    session.Final();
    ASSERT_TRUE(host_.WaitForRenders(1));
    // Renders run behind the commands (requests during a render make one
    // more); the counts are taken once the last one has been shown.
    auto settle = [&] {
      int calls = -1;
      for (int i = 0; i < 200 && calls != host_.RenderCalls(); ++i) {
        calls = host_.RenderCalls();
        ASSERT_TRUE(host_.WaitForRenders(calls));
        session.OnUiThread([] {});
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    };
    // One round: next page, zoom in, previous page, zoom out.
    auto round = [&] {
      for (UINT command : {kNext, kZoomIn, kPrev, kZoomOut}) session.Command(command);
    };
    for (int i = 0; i < 3; ++i) round();
    settle();
    // Counted on the preview's thread, between two of its messages (never in the middle of a paint).
    auto count_between_messages = [&] {
      LiveCounts counts;
      session.OnUiThread([&] { counts = CountLive(); });
      return counts;
    };
    const LiveCounts settled = count_between_messages();
    for (int i = 0; i < 25; ++i) round();  // a hundred flips and zoom changes
    settle();
    EXPECT_GT(host_.RenderCalls(), 2) << "the flips rendered";
    EXPECT_EQ(count_between_messages(), settled) << "flat over a hundred flips and zoom changes";
    session.Cancel();
    ASSERT_TRUE(session.WaitEnded());
  }
  FreeLibrary(library_);
  library_ = nullptr;
  EXPECT_EQ(CountLive(), start) << "back to the start after unload";
}

}  // namespace
}  // namespace peekview::testing
