/*
 * Frees all sixteen table blocks and nulls their pointers, so no stale table address outlives its
 * memory.
 */
#include "curve_tables.h"

namespace replaycore::photo {

int ReleaseCurveTables(PexCurveTables& curves) {
  for (int set = 0; set < 4; ++set) {
    for (int channel = 0; channel < 4; ++channel) {
      ReleaseLocked(curves.handles[set][channel]);
      curves.tables[set][channel] = nullptr;
    }
  }
  return 0;
}

}  // namespace replaycore::photo
