// A walker over draw-command files written here from the format's size table,
// independent of the writer, for the tests to find records by.
#pragma once

#include <cstdint>
#include <vector>

#include "drawfix/run_coding.h"

namespace drawfix::testing {

inline std::uint32_t U16(const Bytes& b, std::size_t at) { return b.at(at) | b.at(at + 1) << 8; }
inline std::uint32_t U32(const Bytes& b, std::size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

// Total size of the record at `at`; 0 for the end record and unknown classes.
inline std::uint64_t RecordSize(const Bytes& b, std::size_t at) {
  const unsigned type = U16(b, at), cls = type & 0xFF, sub = type >> 8;
  switch (cls) {
    case 0: return sub == 0 ? 62ull + U32(b, at + 40) : 26;
    case 1:
      if (sub == 1) return 22;
      if (sub == 2) return 2;
      if (sub == 3 || sub == 5) return 36ull + U32(b, at + 32);
      return 16ull + U32(b, at + 12);
    case 2: return sub == 0 ? 12 : 16;
    case 3: return 34ull + U32(b, at + 26) + U32(b, at + 30);
    case 4: return sub == 0 ? 50ull + U32(b, at + 42) + U32(b, at + 46) : 46;
    case 5: return 81ull + U32(b, at + 67) + U32(b, at + 71) + 2 * static_cast<std::int16_t>(U16(b, at + 79));
    default: return 0;
  }
}

struct Record {
  std::uint32_t offset;
  unsigned type;
};

// Every record up to and including the end record; stops at the file's end.
inline std::vector<Record> Walk(const Bytes& b) {
  std::vector<Record> records;
  std::uint64_t at = U16(b, 2);
  while (at + 2 <= b.size()) {
    records.push_back({static_cast<std::uint32_t>(at), U16(b, at)});
    const std::uint64_t size = RecordSize(b, at);
    if (!size) break;
    at += size;
  }
  return records;
}

}  // namespace drawfix::testing
