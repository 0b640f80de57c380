/*
 * Walks each page's journal once and files every record's sheet rectangle in that page's band
 * lists, and in the clip rectangles when they are given. An ordinary record goes in with its own
 * rectangle; a state group is scanned ahead to unite its members' rectangles before anything of it
 * is stored. Records are added in ascending index order, which RenderBand relies on when it
 * matches the ending list against the active one.
 */
#include "plan/band_assignment.h"

#include <algorithm>
#include <cstdint>

#include "platform/byte_order.h"

namespace replaycore {

namespace {

constexpr WORD kSetDrawingState = 0x0101;
constexpr WORD kResetDrawingState = 0x0201;

// An element's bounds on the sheet, clipped to its page. The origin comes
// from the journal: it is added wide, and the clip to the page brings every
// edge back into the coordinate range.
RECT Place(const PlacementView& placement, const RECT& bounds) {
  const std::int64_t x = placement.origin_x, y = placement.origin_y;
  const RECT& page = placement.page;
  const std::int64_t left = std::max<std::int64_t>(bounds.left + x, page.left);
  const std::int64_t top = std::max<std::int64_t>(bounds.top + y, page.top);
  const std::int64_t right = std::min<std::int64_t>(bounds.right + x, page.right);
  const std::int64_t bottom = std::min<std::int64_t>(bounds.bottom + y, page.bottom);
  // An element wholly off its page becomes the zero rectangle, which AddElement and Accumulate
  // both pass over. With origin 100 and a page from 0 to 120, bounds 10 to 50 become 110 to 120,
  // while bounds 30 to 50 become empty.
  if (left >= right || top >= bottom) return RECT{};
  return RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right), static_cast<LONG>(bottom)};
}

RECT Union(const RECT& a, const RECT& b) {
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

}  // namespace

PlacementView ReadPlacement(const BYTE* entry) {
  platform::ByteReader in(entry, kPlacementEntrySize);
  in.seek(4);
  PlacementView view{};
  view.origin_x = in.i32();
  view.origin_y = in.i32();
  view.page.left = in.i32();
  view.page.top = in.i32();
  view.page.right = in.i32();
  view.page.bottom = in.i32();
  return view;
}

void AssignBands(BandElementLists* lists, Journal* const* journals, int n, const BYTE* first_placement,
                 BandClipRects* clip) {
  for (int p = 0; p < n; ++p) {
    Journal* journal = journals[p];
    const PlacementView placement = ReadPlacement(first_placement + static_cast<std::size_t>(p) * kPlacementEntrySize);
    BandElementLists& list = lists[p];
    const DWORD count = journal->Count();
    auto place = [&](DWORD index) {
      RECT bounds{};
      journal->Bounds(index, bounds);
      return Place(placement, bounds);
    };
    DWORD i = 0;
    while (i < count) {
      if (journal->Kind(i) != kSetDrawingState) {
        const RECT r = place(i);
        list.AddElement(i, r);
        if (clip) clip->Accumulate(r);
        ++i;
        continue;
      }
      RECT group{};
      DWORD j = i + 1;
      for (; j < count && journal->Kind(j) != kResetDrawingState; ++j) {
        const RECT r = place(j);
        // A zero group means no visible member yet, so it is replaced, not united: joining it to
        // 40..60 would stretch the group to 0..60.
        if (IsEmptyRect(group)) group = IsEmptyRect(r) ? RECT{} : r;
        else if (!IsEmptyRect(r)) group = Union(group, r);
      }
      list.AddElement(i, group);
      // Members keep their own rectangles, so a band replays between the set and reset records
      // just the members that reach it.
      for (DWORD k = i + 1; k < j; ++k) list.AddElement(k, place(k));
      // A set record without its reset leaves no element at index j to replay.
      if (j < count) list.AddElement(j, group);
      if (clip) clip->Accumulate(group);
      i = j + 1;
    }
  }
}

}  // namespace replaycore
