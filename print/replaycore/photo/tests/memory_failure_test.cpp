// Every allocation of the engine failing in turn: error 7, no handle or
// context handed out, and nothing left allocated.
#include <gtest/gtest.h>

#include <functional>

#include "engine_record.h"
#include "group_context.h"
#include "pex_engine.h"
#include "photo_test_support.h"
#include "platform/memory.h"
#include "weight_tables.h"
#include "curve_builder.h"
#include "parameter_check.h"

namespace replaycore::photo {
namespace {

using testing::DataLibrary;
using testing::Image;
using testing::Params;

// Runs `attempt` with the n-th allocation failing, n = 1, 2, ... until it
// succeeds; `failed` checks each failure. Returns the number of failures.
int FailEachAllocation(const std::function<int()>& attempt, const std::function<void(int code)>& failed) {
  // Arming with 0 means no failure, so counting starts at 1. The injection is disarmed before the
  // code is looked at, so `failed` and the caller's later steps run with working allocations. An
  // attempt with two allocations fails for n = 1 and n = 2, succeeds at n = 3 and yields 2. The
  // limit of 200 ends the loop for an attempt that keeps failing for some other reason.
  for (unsigned long n = 1; n < 200; ++n) {
    platform::FailNthAllocation(n);
    int code = attempt();
    platform::FailNthAllocation(0);
    if (code == 0) return static_cast<int>(n - 1);
    failed(code);
  }
  ADD_FAILURE() << "never succeeded";
  return -1;
}

// A failed ASSERT leaves the test body at once, and an exception could leave the loop with a
// failure still armed. The destructor disarms it on those paths too, so that the next test starts
// clean.
struct ScopedFailureReset {
  ~ScopedFailureReset() { platform::FailNthAllocation(0); }
};

TEST(PhotoMemoryFailures, EngineCreation) {
  DataLibrary library;
  ScopedFailureReset reset;
  PexParams params = Params(1, 2, 5, 0, 7);
  // Counted after the library object exists, so whatever that holds belongs to the baseline and
  // does not look like a leak.
  std::size_t live = platform::LiveAllocationCount();
  PexEngine* engine = nullptr;
  int failures = FailEachAllocation(
      [&] { return PexCreate(1, 1, &params, &engine, library.module()); },
      [&](int code) {
        EXPECT_EQ(code, 7);
        EXPECT_EQ(engine, nullptr);
        EXPECT_EQ(platform::LiveAllocationCount(), live);
      });
  EXPECT_EQ(failures, 2);  // the handle and the luminance tables
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(PexDestroy(engine), 0);
  EXPECT_EQ(platform::LiveAllocationCount(), live);
}

// Walks one engine through its later allocations in the order a job meets them. The baseline is
// counted again after each stage that keeps memory, because a failure must return to the state
// just before the failing call and not to the start of the test.
TEST(PhotoMemoryFailures, GroupCreationStatisticsAndWeightSets) {
  DataLibrary library;
  ScopedFailureReset reset;
  PexParams params = Params(1, 0, 5, 0, 7);
  std::size_t live = platform::LiveAllocationCount();
  PexEngine* engine = nullptr;
  ASSERT_EQ(PexCreate(1, 1, &params, &engine, library.module()), 0);
  std::size_t with_engine = platform::LiveAllocationCount();

  PexGroupContext* group = nullptr;
  int failures = FailEachAllocation([&] { return PexCreateGroup(engine, &params, &group); },
                                    [&](int code) {
                                      EXPECT_EQ(code, 7);
                                      EXPECT_EQ(group, nullptr);
                                      EXPECT_EQ(platform::LiveAllocationCount(), with_engine);
                                    });
  EXPECT_EQ(failures, 1);
  ASSERT_NE(group, nullptr);

  PexImageInfo source = Image(64, 48);
  PexImageInfo destination = source;
  std::int32_t resolution = 300 << 16, l, t, r, b, s;
  // Set-up runs without injected failures and before the next baseline, so anything it allocates
  // is part of `with_group`.
  ASSERT_EQ(PexSetupGroup(group, 0, &source, &destination, &resolution, 1, &l, &t, &r, &b, &s, 1, 0), 0);
  std::size_t with_group = platform::LiveAllocationCount();
  std::vector<std::uint8_t> pixels(64 * 48 * 3);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 37 % 251);
  PexImageInfo tile = source;
  // The rows are packed without padding: 64 pixels of 3 bytes make 192 bytes, which matches the
  // size of `pixels`.
  tile.bytes_per_line = 64 * 3;
  // The statistics (record and 36 histograms) and the row buffer.
  failures = FailEachAllocation([&] { return PexAnalyzeTile(group, 0, 0, &tile, pixels.data(), 0); },
                                [&](int code) {
                                  EXPECT_EQ(code, 7);
                                  // While the group is still new, a failed call must have taken
                                  // back every part of the statistics. Once the state has moved
                                  // on, the statistics may stay with the group for the next
                                  // attempt, so these two checks no longer apply.
                                  if (group->state == kGroupNew) {
                                    EXPECT_EQ(group->statistics, nullptr);
                                    EXPECT_EQ(platform::LiveAllocationCount(), with_group);
                                  }
                                });
  // One record, 36 histograms and one row buffer make 38.
  EXPECT_EQ(failures, 38);
  EXPECT_EQ(group->state, kGroupCollecting);

  for (int scale = 2; scale <= 4; ++scale) {
    // The set of the previous scale stays with the engine, so the baseline moves up from scale to
    // scale. Scales 2, 3 and 4 sit at indexes 0, 1 and 2 of `weight_sets`.
    std::size_t before = platform::LiveAllocationCount();
    const std::int32_t* tables = nullptr;
    failures = FailEachAllocation([&] { return PexRequestWeightSet(engine, scale, &tables); },
                                  [&](int code) {
                                    EXPECT_EQ(code, 7);
                                    EXPECT_EQ(engine->weight_sets[scale - 2].block.handle, nullptr);
                                    EXPECT_EQ(platform::LiveAllocationCount(), before);
                                  });
    EXPECT_EQ(failures, 1);
    EXPECT_NE(tables, nullptr);
  }

  // A group destroyed while collecting frees its statistics too.
  EXPECT_EQ(PexDestroyGroup(group), 0);
  EXPECT_EQ(PexDestroy(engine), 0);
  EXPECT_EQ(platform::LiveAllocationCount(), live);
}

TEST(PhotoMemoryFailures, CurveTables) {
  // Covered with the builder's own inputs in curve_builder_test; here the
  // allocation failures of its sixteen tables.
  ScopedFailureReset reset;
  std::size_t live = platform::LiveAllocationCount();
  std::int32_t results[kAnalysisCount] = {};
  results[kResultGain] = 256;
  results[kResultDetailLevel] = 20;
  results[kResultDetailRatio] = 10;
  PexModeRecord mode{};
  mode.scene_mode = 1;
  mode.flags = kFlagsAll;
  PexPresets presets = DerivePresets(mode);
  PexCurveTables curves{};
  int failures = FailEachAllocation(
      [&] {
        // The builder is given a fresh copy, so each attempt starts from the same presets whatever
        // the build does to them.
        PexPresets copy = presets;
        // Any outcome but kBuilt counts as a failure here. A refusal that has nothing to do with
        // memory would repeat for each n and end in "never succeeded".
        return BuildCurveTables(100, 100, results, curves, mode, copy) == CurveBuildResult::kBuilt ? 0 : 7;
      },
      [&](int) {
        // At n = 16 fifteen tables already exist when the last one fails. They must be freed and
        // their handles cleared, or a later release would free them twice.
        for (auto& set : curves.handles) {
          for (HGLOBAL handle : set) EXPECT_EQ(handle, nullptr);
        }
        EXPECT_EQ(platform::LiveAllocationCount(), live);
      });
  EXPECT_EQ(failures, 16);
  // The built tables belong to the caller, who gives them back here.
  ReleaseCurveTables(curves);
  EXPECT_EQ(platform::LiveAllocationCount(), live);
}

}  // namespace
}  // namespace replaycore::photo
