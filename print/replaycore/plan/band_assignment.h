// Assigns the elements of a sheet's pages to bands: each element's bounds are
// placed on the sheet by its page's placement and clipped to the page; a
// drawing-state group (a set record up to its reset record) is replayed in
// every band any of its members reaches.
#pragma once

#include "plan/band_element_lists.h"
#include "store/journal.h"

namespace replaycore {

// The fields of a page placement entry (84 bytes) the band plan reads.
struct PlacementView {
  LONG origin_x, origin_y;
  RECT page;
};
constexpr DWORD kPlacementEntrySize = 84;
PlacementView ReadPlacement(const BYTE* entry);

// lists[p], journals[p] and the placement entries from first_placement serve
// page p of n; clip, when given, grows by every ungrouped element and every
// group's union.
void AssignBands(BandElementLists* lists, Journal* const* journals, int n, const BYTE* first_placement,
                 BandClipRects* clip);

}  // namespace replaycore
