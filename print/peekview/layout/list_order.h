// Which page each position of the page list holds: arrival order, or highest
// page first when the job prints in reverse order.
#pragma once

namespace peekview {

inline int PageAtListPosition(int position, int item_count, bool reverse) {
  return reverse ? item_count - position : position + 1;
}

inline int ListPositionOfPage(int page, int item_count, bool reverse) {
  return reverse ? item_count - page : page - 1;
}

}  // namespace peekview
