// One request in progress, from its queueing for the router until its reply
// has been mailed (or given up).
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace wardex {

enum PacketStatus : DWORD {
  kWaitingForRouter = 1,
  kReplyWaiting = 2,  // an earlier reply of the same client and target is being mailed
  kReplyMailing = 3,
};

struct PacketInfo {
  DWORD KlrrPID = 0;
  std::string target;
  DWORD Command = 0;
  DWORD Channel = 0;
  std::vector<std::uint8_t> request_data;
  std::int32_t ReturnValue = 0;
  std::vector<std::uint8_t> reply_data;
  DWORD Status = kWaitingForRouter;
  DWORD MSPID = 0;
  // Arrival order across both lists, so that the oldest record of a client is known.
  std::uint64_t sequence = 0;
};

using PacketList = std::list<PacketInfo>;

}  // namespace wardex
