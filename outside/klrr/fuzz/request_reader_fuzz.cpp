// The router stand-in's reading of a queue-0 entry over an arbitrary entry
// and data-buffer area: never reads or writes outside either.
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/routerqueue/data_chain.h"
#include "request_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < wardex::kQueueEntrySize + 1) return 0;
  std::uint8_t slot[wardex::kQueueEntrySize];
  std::memcpy(slot, data, sizeof slot);
  // The rest is the area; the claimed block count may exceed what is there.
  DWORD blocks = data[wardex::kQueueEntrySize] % 8;
  std::vector<std::uint8_t> area(data + wardex::kQueueEntrySize + 1, data + size);
  klrr::RouterRequest request = klrr::ReadRequest(slot, area, blocks);
  klrr::RequestLogLine(request, true);
  return 0;
}
