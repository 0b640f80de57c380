/*
 * Allocates and frees the analysis record and its histograms' bins as separate locked blocks, both
 * by the one walk in ForEachHistogram, so a histogram missing from that walk would get no bins and
 * never be released.
 */
#include "analysis_statistics.h"

#include <initializer_list>

namespace replaycore::photo {
namespace {

template <typename Visit>
void ForEachHistogram(PexStatistics& s, Visit visit) {
  for (ChannelSet* set : {&s.all, &s.bright, &s.colour[0], &s.colour[1], &s.colour[2]}) {
    for (Histogram& h : set->channel) visit(h, 256);
  }
  visit(s.reference, 256);
  for (Histogram& h : s.zone) visit(h, 256);
  visit(s.saturation, kSaturationBins);
  visit(s.detail, 256);
}

}  // namespace

PexStatistics* CreateStatistics() {
  LockedBlock self;
  if (!ObtainLocked(sizeof(PexStatistics), true, self)) return nullptr;
  auto* statistics = static_cast<PexStatistics*>(self.data);
  statistics->self = self;
  bool complete = true;
  ForEachHistogram(*statistics, [&](Histogram& h, int bins) {
    if (!complete) return;
    if (!ObtainLocked(sizeof(std::uint32_t) * bins, true, h.block)) {
      complete = false;
      return;
    }
    h.bins = static_cast<std::uint32_t*>(h.block.data);
  });
  // Histograms after the failed one still hold the zeroed blocks of the cleared record, and
  // DestroyStatistics hands these to ReleaseLocked too.
  if (!complete) {
    DestroyStatistics(statistics);
    return nullptr;
  }
  return statistics;
}

void DestroyStatistics(PexStatistics*& statistics) {
  if (!statistics) return;
  ForEachHistogram(*statistics, [](Histogram& h, int) {
    ReleaseLocked(h.block);
    h.bins = nullptr;
  });
  // The record lies inside this very block, so its handle is copied out before the release.
  LockedBlock self = statistics->self;
  statistics = nullptr;
  ReleaseLocked(self);
}

}  // namespace replaycore::photo
