// The router stand-in's reading of an entry of queue 0: its fields and, for
// a request, its data (inline or read from its chain, which frees it), and
// the request log line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/routerqueue/queue_entry.h"

namespace klrr {

struct RouterRequest {
  wardex::QueueEntry entry;
  std::vector<std::uint8_t> data;
  // False when the entry declared data that could not be read (too long or a broken chain).
  bool data_ok = true;
};

// area: the data-buffer area's bytes (held under its mutex by the caller).
RouterRequest ReadRequest(const std::uint8_t* slot, std::span<std::uint8_t> area, DWORD blocks);

// "client=2 command=18 channel=0 cookie=5 length=3 data=0a0b0c" (data left out when not wanted).
std::string RequestLogLine(const RouterRequest& request, bool with_data);

}  // namespace klrr
