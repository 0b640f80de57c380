// Arbitrary Add and Lookup sequences on the byte table: no access outside its
// buffer, and a lookup never reports more bands reached than its span.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "progress/page_progress_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  jobkeep::CPageProgressTable table;
  for (std::size_t at = 0; at + 9 <= size; at += 9) {
    std::int16_t band;
    std::int16_t bands;
    std::uint32_t bytes;
    std::memcpy(&band, data + at + 1, 2);
    std::memcpy(&bands, data + at + 3, 2);
    std::memcpy(&bytes, data + at + 5, 4);
    switch (data[at] % 4) {
      case 0:
      case 1:
        table.Add(band, bands, bytes);
        break;
      case 2: {
        const jobkeep::ProgressPair pair = table.Lookup(bytes);
        if (!table.empty() && pair.done > pair.total) std::abort();
        break;
      }
      case 3:
        if (data[at] == 0xFF) table.Reset();
        break;
    }
  }
  return 0;
}
