// Set-up of a group: enlargement, margins, preview and the sampling grid.
#include <gtest/gtest.h>

#include "engine_record.h"
#include "group_context.h"
#include "pex_engine.h"
#include "photo_test_support.h"

namespace replaycore::photo {
namespace {

using testing::DataLibrary;
using testing::Image;
using testing::Params;

// What a set-up handed back plus a copy of the group's state, kept by value because RunSetup
// destroys the group before it returns. A code of -100 means the set-up was not reached.
struct SetupResult {
  int code = -100;
  PexImageInfo destination{};
  std::int32_t resolution = 0;
  std::int32_t left = -1, top = -1, right = -1, bottom = -1, scale = -1;
  // The group's state after the set-up.
  std::int32_t effect_selector = 0, sharpen_flag = 0, noise_flag = 0, enlargement_active = 0;
  PexImageInfo output{}, enlarged{};
  PexSamplingGrid grid{};
};

// One set-up as a test describes it. By default the images are the same size, so nothing is
// enlarged until a test changes the rows and the mode.
struct SetupCall {
  int correction = 1;
  int enlargement = 1;
  PexParams params = Params(1, 0, 5, 0, 7);
  int mode = 0;
  PexImageInfo source = Image(400, 300);
  PexImageInfo destination = Image(400, 300);
  std::int32_t dpi = 300;
  int selector = 1;
  int preview = 0;
};

SetupResult RunSetup(HMODULE module, const SetupCall& call) {
  SetupResult result;
  PexEngine* engine = nullptr;
  PexGroupContext* group = nullptr;
  EXPECT_EQ(PexCreate(call.correction, call.enlargement, &call.params, &engine, module), 0);
  if (!engine) return result;
  EXPECT_EQ(PexCreateGroup(engine, nullptr, &group), 0);
  // The set-up writes to the destination and the resolution, so it gets copies in the result. The
  // call stays as it was and can be run again or compared with what came back.
  result.destination = call.destination;
  result.resolution = call.dpi << 16;
  result.code = PexSetupGroup(group, call.mode, &call.source, &result.destination, &result.resolution, 1, &result.left,
                              &result.top, &result.right, &result.bottom, &result.scale, call.selector, call.preview);
  // Read after a refusal too, and before the group is destroyed.
  result.effect_selector = group->effect_selector;
  result.sharpen_flag = group->mode.sharpen_flag;
  result.noise_flag = group->mode.noise_flag;
  result.enlargement_active = group->enlargement_active;
  result.output = group->output.info;
  result.enlarged = group->enlarged.info;
  result.grid = group->grid;
  PexDestroyGroup(group);
  PexDestroy(engine);
  return result;
}

TEST(PhotoGroupSetup, MarginsByCorrectionEffectAndEnlargement) {
  DataLibrary library;
  struct Case {
    const char* what;
    int correction;
    PexParams params;
    int mode;
    std::int32_t source_height;  // in a 300-row destination at 300 dpi
    // The stages' margins add up: 2 for sharpening and 4 for noise reduction make 6. Enlarging
    // needs 1 on the near side and 2 on the far side, so with noise reduction it is 4 + 1 = 5 and
    // 4 + 2 = 6; sharpening adds nothing of its own there.
    std::int32_t near_side, far_side, scale;
  } cases[] = {
      {"sharpening", 1, Params(1, 0, 5, 0, 0), 0, 300, 2, 2, 1},
      {"sharpening with noise reduction", 1, Params(1, 0, 5, 1, 0), 0, 300, 6, 6, 1},
      {"soft glow", 1, Params(1, 1, 5, 0, 0), 0, 300, 4, 4, 1},
      {"soft glow drops noise reduction when printing", 1, Params(1, 1, 5, 1, 0), 0, 300, 4, 4, 1},
      {"texture", 1, Params(1, 3, 5, 0, 0), 0, 300, 0, 0, 1},
      {"no effect", 1, Params(1, -1, 5, 0, 0), 0, 300, 0, 0, 1},
      {"no effect, noise reduction", 1, Params(1, -1, 0, 1, 0), 0, 300, 4, 4, 1},
      {"enlarged by 3", 1, Params(1, -1, 0, 0, 0), 1, 72, 1, 2, 3},
      {"enlarged with noise reduction", 1, Params(1, 0, 5, 1, 0), 1, 100, 5, 6, 2},
      {"enlarged, correction off", 0, Params(1, 0, 5, 1, 0), 1, 40, 1, 2, 4},
      {"not enlarged in mode 1", 1, Params(1, 0, 5, 0, 0), 1, 300, 2, 2, 1},
  };
  for (const Case& c : cases) {
    SetupCall call;
    call.correction = c.correction;
    call.params = c.params;
    call.mode = c.mode;
    // The widths are equal, so the rows decide the factor. In a 300-row destination at 300 dpi, 72
    // rows give 3, 100 give 2, 40 give 4, and 300 rows stay at 1.
    call.source = Image(200, c.source_height);
    call.destination = Image(200, 300);
    SetupResult r = RunSetup(library.module(), call);
    ASSERT_EQ(r.code, 0) << c.what;
    EXPECT_EQ(r.left, c.near_side) << c.what;
    EXPECT_EQ(r.top, c.near_side) << c.what;
    EXPECT_EQ(r.right, c.far_side) << c.what;
    EXPECT_EQ(r.bottom, c.far_side) << c.what;
    EXPECT_EQ(r.scale, c.scale) << c.what;
  }
}

TEST(PhotoGroupSetup, PreviewAndEffectsSwitchStagesOff) {
  DataLibrary library;
  struct Case {
    const char* what;
    PexParams params;
    int preview;
    // Every row asks for noise reduction, so a 0 here means the set-up dropped it. In preview it
    // goes for both effects. In printing it survives with effect 0 and with no effect, but not
    // beside soft glow or texture. Effect 0 itself becomes -1 in preview.
    std::int32_t effect, sharpen, noise;
  } cases[] = {
      {"preview with effect 0", Params(1, 0, 5, 1, 0), 1, -1, 0, 0},
      {"preview with soft glow", Params(1, 1, 5, 1, 0), 1, 1, 0, 0},
      {"printing with effect 0", Params(1, 0, 5, 1, 0), 0, 0, 1, 1},
      {"printing with soft glow", Params(1, 1, 5, 1, 0), 0, 1, 0, 0},
      {"printing with texture", Params(1, 2, 5, 1, 0), 0, 2, 0, 0},
      {"printing without effect", Params(1, -1, 5, 1, 0), 0, -1, 0, 1},
  };
  for (const Case& c : cases) {
    SetupCall call;
    call.params = c.params;
    call.preview = c.preview;
    SetupResult r = RunSetup(library.module(), call);
    ASSERT_EQ(r.code, 0) << c.what;
    EXPECT_EQ(r.effect_selector, c.effect) << c.what;
    EXPECT_EQ(r.sharpen_flag, c.sharpen) << c.what;
    EXPECT_EQ(r.noise_flag, c.noise) << c.what;
  }
}

// With the correction off, enlarging is the one job left. Code 18 means that it falls away as
// well: by mode 0, by a source that already has enough rows, or by preview, which turns enlarging
// off.
TEST(PhotoGroupSetup, NothingToDoWithoutCorrectionOrEnlargement) {
  DataLibrary library;
  struct Case {
    const char* what;
    int mode;
    std::int32_t source_height;
    int preview;
    int code;
  } cases[] = {
      {"mode 0", 0, 72, 0, 18},
      {"mode 1 without enlargement", 1, 300, 0, 18},
      {"mode 2 without enlargement", 2, 300, 0, 18},
      {"mode 1 enlarged", 1, 72, 0, 0},
      {"mode 1 enlarged, preview", 1, 72, 1, 18},
  };
  for (const Case& c : cases) {
    SetupCall call;
    call.correction = 0;
    call.mode = c.mode;
    call.preview = c.preview;
    call.source = Image(200, c.source_height);
    call.destination = Image(200, 300);
    SetupResult r = RunSetup(library.module(), call);
    EXPECT_EQ(r.code, c.code) << c.what;
    // A caller told that there is nothing to do must find its description and resolution
    // untouched.
    if (c.code != 0) {
      EXPECT_EQ(r.destination.width, 200) << c.what;
      EXPECT_EQ(r.destination.height, 300) << c.what;
      EXPECT_EQ(r.resolution, 300 << 16) << c.what;
    }
  }
}

TEST(PhotoGroupSetup, EnlargementWritesBackDescriptionAndResolution) {
  DataLibrary library;
  SetupCall call;
  call.mode = 1;
  call.source = Image(100, 72);
  call.destination = Image(500, 300);
  // The write-back may replace the size but must carry the other fields over.
  call.destination.reserved[0] = 3;
  SetupResult r = RunSetup(library.module(), call);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.scale, 3);
  // New pixels go between the old ones and none after the last, so n become (n - 1) * 3 + 1: 100
  // columns give 298 and 72 rows give 214.
  EXPECT_EQ(r.destination.width, 99 * 3 + 1);
  EXPECT_EQ(r.destination.height, 71 * 3 + 1);
  EXPECT_EQ(r.destination.reserved[0], 3);
  // The 214 rows cover the height that 300 rows covered at 300 dpi, so the resolution becomes 214
  // dpi in 16.16. The division comes first, which keeps the product small.
  EXPECT_EQ(r.resolution, static_cast<std::int32_t>((300u << 16) / 300u * 214u));
  EXPECT_EQ(r.enlargement_active, 1);
  EXPECT_EQ(r.output.width, 298);

  call.mode = 2;  // the caller's destination size is the output
  r = RunSetup(library.module(), call);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.destination.width, 500);
  EXPECT_EQ(r.destination.height, 300);
  EXPECT_EQ(r.output.width, 500);
  // In mode 2 the enlarged image is a step in between: it has 298 columns while the output keeps
  // the caller's 500.
  EXPECT_EQ(r.enlarged.width, 298);
  EXPECT_EQ(r.enlargement_active, 1);

  call.mode = 0;  // the output is the source's size
  r = RunSetup(library.module(), call);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.scale, 1);
  EXPECT_EQ(r.destination.width, 100);
  EXPECT_EQ(r.destination.height, 72);
  EXPECT_EQ(r.resolution, 300 << 16);
  EXPECT_EQ(r.enlargement_active, 0);

  call.mode = 1;  // an engine that may not enlarge
  // Same call as the first, but the engine was created without the right to enlarge, so mode 1
  // falls back to the source's size.
  call.enlargement = 0;
  r = RunSetup(library.module(), call);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.scale, 1);
  EXPECT_EQ(r.destination.width, 100);
}

TEST(PhotoGroupSetup, AnEnlargedImageTheCallerCannotHoldIsRefused) {
  // The resolution handed back is 16.16 dots per inch in 32 bits, and the
  // enlarged size is 32-bit too: what does not fit is refused before
  // anything is written back.
  DataLibrary library;
  // The limit lies between 65 and 66 rows. (720 << 16) / 65 * 3000 is 2177811000, over the largest
  // 32-bit value of 2147483647, while 66 rows give 2144814000. The wide image fails on its size:
  // 599999999 * 4 + 1 is past the limit too. Mode 0 passes because nothing is enlarged.
  struct Case {
    const char* what;
    int mode;
    PexImageInfo source, destination;
    std::int32_t dpi;
    int code;
  } cases[] = {
      {"3000 rows drawn on one row, mode 1", 1, Image(10, 3000), Image(10, 1), 720, 11},
      {"3000 rows drawn on one row, mode 2", 2, Image(10, 3000), Image(10, 1), 720, 11},
      {"3000 rows drawn on 65 rows", 1, Image(10, 3000), Image(10, 65), 720, 11},
      {"3000 rows drawn on 66 rows", 1, Image(10, 3000), Image(10, 66), 720, 0},
      {"enlarged by 4 past 32 bits", 1, Image(600000000, 10), Image(600000000, 100), 300, 11},
      {"3000 rows drawn on one row, mode 0", 0, Image(10, 3000), Image(10, 1), 720, 0},
  };
  for (const Case& c : cases) {
    SetupCall call;
    call.mode = c.mode;
    call.source = c.source;
    call.destination = c.destination;
    call.dpi = c.dpi;
    SetupResult r = RunSetup(library.module(), call);
    EXPECT_EQ(r.code, c.code) << c.what;
    if (c.code == 0) {
      // A product that had wrapped round would show up as a negative number.
      EXPECT_GT(r.resolution, 0) << c.what;
      continue;
    }
    EXPECT_EQ(r.resolution, c.dpi << 16) << c.what;
    EXPECT_EQ(r.destination.width, c.destination.width) << c.what;
    EXPECT_EQ(r.destination.height, c.destination.height) << c.what;
    EXPECT_EQ(r.scale, -1) << c.what;
  }
}

TEST(PhotoGroupSetup, SamplingGridFollowsTheShorterSide) {
  DataLibrary library;
  struct Case {
    // The shorter side sets the step: 999 keeps 1, 1000 gets 2 and 3000 gets 4, even when the
    // other side is 20000. The grid is the image size divided by the step, and a square counts as
    // portrait.
    std::int32_t width, height, step, columns, rows, portrait;
  } cases[] = {{4000, 3000, 4, 1000, 750, 0}, {3000, 4000, 4, 750, 1000, 1}, {999, 20000, 1, 999, 20000, 1},
               {1000, 1000, 2, 500, 500, 1},  {1, 1, 1, 1, 1, 1},           {20000, 1000, 2, 10000, 500, 0}};
  for (const Case& c : cases) {
    SetupCall call;
    call.source = Image(c.width, c.height);
    call.destination = Image(c.width, c.height);
    SetupResult r = RunSetup(library.module(), call);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.grid.step, c.step) << c.width << "x" << c.height;
    EXPECT_EQ(r.grid.columns, c.columns) << c.width << "x" << c.height;
    EXPECT_EQ(r.grid.rows, c.rows) << c.width << "x" << c.height;
    EXPECT_EQ(r.grid.portrait, c.portrait) << c.width << "x" << c.height;
    // The columns are cut into five equal bands and the remainder is left out: 999 columns give 5
    // * 199 = 995. A one-column grid has bands of width 0.
    EXPECT_EQ(r.grid.column_bounds[5], 5 * (c.columns / 5));
    EXPECT_EQ(r.grid.centre_row, c.rows / 2);
  }
}

}  // namespace
}  // namespace replaycore::photo
