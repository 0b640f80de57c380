// drawfix's recorded jobs through the store: the sample pages serve every
// element in both read modes, and each broken recording is refused cleanly.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "drawfix/broken_files.h"
#include "drawfix/samples.h"
#include "files/draw_command_file.h"
#include "objects/object_store.h"
#include "objects/realized_objects.h"
#include "platform/memory.h"
#include "replay_fixture.h"
#include "status/replay_exception.h"
#include "status/thread_status.h"
#include "store/draw_element_store.h"

namespace replaycore {
namespace {

using ReplayException::RepExp;

class RecordedJobsTest : public testing::MachineRootTest {};

TEST_F(RecordedJobsTest, SamplePagesServeEveryElementInBothReadModes) {
  for (const char* name : {"every-kind", "demo"}) {
    SCOPED_TRACE(name);
    const auto job = drawfix::Sample(name);
    ASSERT_TRUE(job.has_value());
    const std::string path = WriteFile(std::string(name) + ".dc", job->page);
    DrawElementStore store(nullptr, path.c_str());
    store.Index();
    ASSERT_GT(store.Count(), 0u);
    std::set<int> kinds;
    for (int pass = 0; pass < 4; ++pass) {
      store.SetReadMode(pass & 1);
      store.SetConvertTo24(pass & 2);
      for (DWORD i = 0; i < store.Count(); ++i) {
        store.Lock(i);
        int kind = -1;
        store.Get(i, kind);
        kinds.insert(kind);
      }
      for (DWORD i = 0; i < store.Count(); ++i) store.Unlock(i);
    }
    if (std::string(name) == "every-kind") {
      EXPECT_EQ(kinds.size(), 11u);
    }
  }
}

TEST_F(RecordedJobsTest, BrokenRecordingsAreRefusedWithAReplayException) {
  // Variants that are sound once handled soundly: an empty mask gives a zero
  // channel, zero stretch sizes draw nothing.
  const std::set<std::string> sound{"empty-mask", "stretch-zero-size"};
  for (const auto& broken : drawfix::BrokenPages()) {
    SCOPED_TRACE(std::string(broken.name));
    const std::string path = WriteFile("broken.dc", broken.page);
    const std::size_t blocks = platform::LiveAllocationCount();
    bool refused = false;
    try {
      DrawElementStore store(nullptr, path.c_str());
      store.Index();
      store.SetConvertTo24(true);
      const DWORD index = store.FindRecordIndex(broken.record);
      ASSERT_EQ(store.RecordOffset(index), broken.record);
      store.Lock(index);
      int kind;
      store.Get(index, kind);
    } catch (const RepExp& e) {
      refused = true;
      EXPECT_NE(e.status(), 0);
    }
    EXPECT_EQ(refused, sound.count(std::string(broken.name)) == 0);
    EXPECT_EQ(platform::LiveAllocationCount(), blocks);
  }
  for (const auto& broken : drawfix::BrokenObjectFiles()) {
    SCOPED_TRACE(std::string(broken.name));
    const std::string path = WriteFile("broken.do", broken.objects);
    ObjectStore store(path.c_str());
    RealizedObjects pens, brushes;
    pens.Attach(&store, nullptr);
    brushes.Attach(&store, nullptr);
    pens.penRequest = brushes.brushRequest = static_cast<LONG>(broken.object);
    // No device: a record that passed its checks would reach the rasteriser
    // and be refused there, as BrsError.
    EXPECT_THROW(brushes.RealizedBrush(), RepExp);
    EXPECT_THROW(pens.RealizedPen(), RepExp);
  }
}

}  // namespace
}  // namespace replaycore
