// The string pool of one catalogue: 128 single-string slots, 16 plural slots
// and one 8,192-byte pool, with no allocation per string. The first value
// stored for an id stays.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

namespace textcat {

class CFlnStringTable {
 public:
  static constexpr DWORD kMaxSingleIds = 128;
  static constexpr DWORD kMaxPluralIds = 16;
  static constexpr DWORD kPoolSize = 8192;
  // Strings with their NULs may use at most this many bytes of the pool.
  static constexpr DWORD kPoolLimit = kPoolSize - 1;
  static constexpr int kSingle = 1;
  static constexpr int kPlural = 2;

  virtual ~CFlnStringTable() = default;
  // Fails when either highest id is 0 or above its slot count; else clears every slot and the pool.
  virtual BOOL Initialise(DWORD highest_single_id, DWORD highest_plural_id);
  // The stored string or list (plural: count set); an empty string when the id holds nothing.
  virtual const char* Get(int kind, DWORD id, DWORD* count) const;
  // Stores one string (kind 1, exactly one item) or a list (kind 2).
  virtual BOOL Store(const std::vector<std::string_view>& strings, int kind, DWORD id);

  bool ready() const { return ready_; }
  DWORD highest_single_id() const { return highest_single_id_; }
  DWORD highest_plural_id() const { return highest_plural_id_; }
  DWORD bytes_used() const { return bytes_used_; }

 private:
  bool ready_ = false;
  DWORD highest_single_id_ = 0;
  DWORD highest_plural_id_ = 0;
  std::array<const char*, kMaxSingleIds> singles_{};
  struct PluralSlot {
    DWORD count = 0;
    const char* strings = nullptr;
  };
  std::array<PluralSlot, kMaxPluralIds> plurals_{};
  DWORD bytes_used_ = 0;
  char* write_ = nullptr;
  std::array<char, kPoolSize> pool_{};
};

}  // namespace textcat
