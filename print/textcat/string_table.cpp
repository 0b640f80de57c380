/*
 * Keeps strings back to back in one pool, with slots that point at their first bytes. Initialise
 * must succeed before Store appends at write_ or Get hands out pointers into the pool. A later
 * successful Initialise wipes the pool, so pointers returned earlier lose their strings.
 */
#include "string_table.h"

#include <cstring>

namespace textcat {

BOOL CFlnStringTable::Initialise(DWORD highest_single_id, DWORD highest_plural_id) {
  // Maxima come from files or the registry: ids beyond the slots are refused, never written past.
  if (highest_single_id == 0 || highest_plural_id == 0 || highest_single_id > kMaxSingleIds ||
      highest_plural_id > kMaxPluralIds) {
    ready_ = false;
    return FALSE;
  }
  highest_single_id_ = highest_single_id;
  highest_plural_id_ = highest_plural_id;
  singles_.fill(nullptr);
  plurals_.fill(PluralSlot{});
  pool_.fill(0);
  bytes_used_ = 0;
  write_ = pool_.data();
  ready_ = true;
  return TRUE;
}

const char* CFlnStringTable::Get(int kind, DWORD id, DWORD* count) const {
  // Two NULs make this valid both as an empty string and as an empty list.
  static const char kEmpty[2] = {0, 0};
  if (!ready_ || id == 0) return kEmpty;
  if (kind == kSingle && id <= highest_single_id_) {
    const char* s = singles_[id - 1];
    return s ? s : kEmpty;
  }
  if (kind == kPlural && id <= highest_plural_id_) {
    const PluralSlot& slot = plurals_[id - 1];
    if (!slot.strings) return kEmpty;
    // The count is written only when a list exists; otherwise the caller's value stays.
    if (count) *count = slot.count;
    return slot.strings;
  }
  return kEmpty;
}

BOOL CFlnStringTable::Store(const std::vector<std::string_view>& strings, int kind, DWORD id) {
  if (!ready_ || id == 0) return FALSE;
  if (kind == kSingle) {
    if (id > highest_single_id_ || strings.size() != 1) return FALSE;
    if (singles_[id - 1]) return TRUE;
  } else if (kind == kPlural) {
    if (id > highest_plural_id_) return FALSE;
    if (plurals_[id - 1].strings) return TRUE;
  } else {
    return FALSE;
  }
  // The whole value must fit before anything is written; a list's final NUL counts too.
  DWORD needed = kind == kPlural ? 1 : 0;
  for (auto s : strings) needed += static_cast<DWORD>(s.size()) + 1;
  // bytes_used_ never exceeds kPoolLimit, so the subtraction cannot wrap.
  if (needed > kPoolLimit - bytes_used_) return FALSE;
  char* start = write_;
  for (auto s : strings) {
    std::memcpy(write_, s.data(), s.size());
    write_[s.size()] = '\0';
    write_ += s.size() + 1;
  }
  // The extra NUL ends the list: "a" and "b" take five bytes, a NUL b NUL NUL.
  if (kind == kPlural) *write_++ = '\0';
  bytes_used_ += needed;
  if (kind == kSingle) singles_[id - 1] = start;
  else plurals_[id - 1] = PluralSlot{static_cast<DWORD>(strings.size()), start};
  return TRUE;
}

}  // namespace textcat
