// Every allocation of opening a page, indexing it and building its elements
// refused in turn: status 2, and nothing left behind.
#include <gtest/gtest.h>

#include "drawfix/dib_builders.h"
#include "drawfix/draw_command_writer.h"
#include "drawfix/draw_object_writer.h"
#include "objects/object_store.h"
#include "objects/realized_objects.h"
#include "platform/handle_table.h"
#include "platform/memory.h"
#include "replay_fixture.h"
#include "status/replay_exception.h"
#include "status/thread_status.h"
#include "store/draw_element_store.h"

namespace replaycore {
namespace {

using namespace drawfix;

class AllocationFailureTest : public testing::MachineRootTest {};

// The order fixes the indices the first test touches: blit 0, figure 1, device DIB 2, stretch 3,
// its reuse 4, text 5 and the first pixel 6. The 70000 pixels alone exceed the 65536 entries of
// one index page.
DrawCommandWriter PageOfEveryBuffer() {
  DrawCommandWriter page;
  BitmapBlit blit;
  blit.bitmap.width = 8, blit.bitmap.height = 2, blit.bitmap.width_bytes = 1;
  blit.rows = {1, 2};
  page.Add(blit);
  Figure figure;
  figure.points = Bytes(40, 3);
  page.Add(figure);
  DibToDevice dib;
  dib.info = InfoHeader(2, 2, 16);
  dib.image = RawImage(Bytes(8, 0x7F));
  page.Add(dib);
  StretchDib stretch;
  stretch.info = InfoHeader(2, 2, 32);
  stretch.image = RunImage(Bytes(24, 5), 12, 2);
  const std::uint32_t at = page.Add(stretch);
  page.AddReuse(stretch, at);
  Text text;
  text.string = "AB";
  text.font = Bytes(200, 9);
  text.font_base = 4;
  text.widths = {1, 2};
  page.Add(text);
  for (int i = 0; i < 70000; ++i) page.Add(Pixel{1, 1, 13, 0});  // a second index page
  return page;
}

TEST_F(AllocationFailureTest, EachRefusedAllocationGivesStatusTwoAndLeavesNothing) {
  const std::string path = WriteFile("page.dc", PageOfEveryBuffer().bytes());
  // The thread's scratch buffer exists before counting.
  ThreadScratch().Reserve(1 << 20);
  // The baselines follow the file write and the scratch reservation, so neither counts as a leak
  // below.
  const std::size_t blocks = platform::LiveAllocationCount();
  const std::size_t handles = platform::OpenHandleCount();
  int failures = 0;
  // Run n refuses the n-th allocation, so each round gets one step further. The first run that
  // completes ends the loop, and the bound of 200 keeps it finite.
  for (unsigned long n = 1; n < 200; ++n) {
    SCOPED_TRACE(n);
    bool failed = false;
    platform::FailNthAllocation(n);
    try {
      DrawElementStore store(nullptr, path.c_str());
      store.Index();
      store.SetConvertTo24(true);
      // Seven indices reach one record of each kind built above, the last being the first pixel.
      for (DWORD i = 0; i < 7; ++i) store.Lock(i);
      int kind;
      for (DWORD i = 0; i < 7; ++i) store.Get(i, kind);
    } catch (const ReplayException::RepExp& e) {
      failed = true;
      EXPECT_EQ(e.status(), 2) << e.message();
      EXPECT_EQ(GetLastStatus(), 2);
    }
    // The store has already been destroyed at the end of the try block, so the counts see only
    // what it left behind. The injection is reset first so that the checks themselves are not
    // refused an allocation.
    platform::FailNthAllocation(0);
    EXPECT_EQ(platform::LiveAllocationCount(), blocks);
    EXPECT_EQ(platform::OpenHandleCount(), handles);
    if (!failed) break;
    ++failures;
  }
  // Guards against an injection without effect, where the first run would succeed and the loop
  // would prove nothing.
  EXPECT_GT(failures, 10);
}

TEST_F(AllocationFailureTest, RealizingObjectsLeavesNothingWhenRefused) {
  DrawObjectWriter objects;
  BitmapHeader header;
  header.width = 8, header.height = 8, header.width_bytes = 1, header.bits_pixel = 1;
  const std::uint32_t pattern = objects.PatternBrush(header, Bytes(8, 0x55));
  const std::string path = WriteFile("objects.do", objects.bytes());
  const std::size_t blocks = platform::LiveAllocationCount();
  const std::size_t handles = platform::OpenHandleCount();
  for (unsigned long n = 1; n < 20; ++n) {
    SCOPED_TRACE(n);
    bool failed = false;
    platform::FailNthAllocation(n);
    try {
      ObjectStore store(path.c_str());
      RealizedObjects realized;
      realized.Attach(&store, nullptr);
      // The stub returns 1 without allocating, so refusals hit the object store and the realizing
      // code rather than the callback.
      realized.SetRealizeFunction([](bandrast::BrsHandle*, INT, const void*, void*, const void*) -> LONG { return 1; });
      realized.brushRequest = static_cast<LONG>(pattern);
      realized.RealizedBrush();
    } catch (const ReplayException::RepExp& e) {
      failed = true;
      EXPECT_EQ(e.status(), 2) << e.message();
    }
    platform::FailNthAllocation(0);
    EXPECT_EQ(platform::LiveAllocationCount(), blocks);
    EXPECT_EQ(platform::OpenHandleCount(), handles);
    if (!failed) break;
  }
}

}  // namespace
}  // namespace replaycore
