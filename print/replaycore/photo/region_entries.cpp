// The correction requests: map a rectangle, put source tiles, get corrected
// pixels and release a region. Each needs a ready group; no group becomes
// ready before the correction pipeline exists.
#include "group_context.h"
#include "pex_engine.h"

namespace replaycore::photo {
namespace {

int ReadyCheck(const PexGroupContext& group) {
  if (!group.setup_done) return kPexNotSetUp;
  if (group.state != kGroupReady || !group.pipeline) return kPexNotReady;
  return kPexOk;
}

}  // namespace

int PexMapRect(PexGroupContext* group, int direction, std::int32_t* x0, std::int32_t* y0, std::int32_t* x1,
               std::int32_t* y1) {
  if (!group) return kPexMissingObject;
  if (direction != 0 && direction != 1) return kPexOutOfRange;
  if (!x0 || !y0 || !x1 || !y1) return kPexMissingPointer;
  return ReadyCheck(*group);
}

int PexPutSource(PexGroupContext* group, int x, int y, const PexImageInfo* tile, const void* pixels) {
  if (!group) return kPexMissingObject;
  if (!tile || !pixels) return kPexMissingPointer;
  return ReadyCheck(*group);
}

int PexGetCorrected(PexGroupContext* group, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                    const PexImageInfo* destination, void* pixels, int x, int y) {
  if (!group) return kPexMissingObject;
  if (!destination || !pixels) return kPexMissingPointer;
  return ReadyCheck(*group);
}

int PexReleaseRegion(PexGroupContext* group, int x0, int y0, int x1, int y1) {
  if (!group) return kPexMissingObject;
  return ReadyCheck(*group);
}

}  // namespace replaycore::photo
