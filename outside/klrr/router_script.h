// What the router stand-in does, from state/klrr/script.ini of the machine
// root (read once at start; every key optional):
//
//   [Router]
//   Registration=answer|none|zero  answer (default), send no answer, or answer id 0
//   Hold=queue0|area|registration  take that mutex after HoldAfter requests ...
//   HoldAfter=N                    ... (default 0: at start) and log "holding NAME"
//   HoldThenDie=1                  then end at once (the mutex is abandoned); else wait to be killed
//   LogData=0                      leave the data out of requests.log
//   [Command18] or [Default]       the reply to a request of that command
//   Return=N                       return value (default: the data length)
//   Data=0a0b..                    reply data in hexadecimal (default: the request's data echoed)
//   DataLength=N                   reply data of N bytes 0, 1, 2, ... (instead of Data)
//   Delay=MS                       wait before replying
//   Notice=1                       put a kind-162 notice (return value 0) first
//   Silent=1                       send no reply
//   BadChain=loop|used2000|next|free  corrupt the reply's chain
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace klrr {

enum class RegistrationMode { kAnswer, kNone, kZero };
enum class ChainFault { kNone, kLoop, kUsed2000, kNextOutOfRange, kFreeBlock };
enum class HeldMutex { kNone, kQueue0, kArea, kRegistration };

struct CommandReply {
  std::optional<std::int32_t> return_value;
  std::optional<std::vector<std::uint8_t>> data;
  DWORD delay_ms = 0;
  bool notice = false;
  bool silent = false;
  ChainFault fault = ChainFault::kNone;
};

struct RouterScript {
  RegistrationMode registration = RegistrationMode::kAnswer;
  HeldMutex hold = HeldMutex::kNone;
  DWORD hold_after = 0;
  bool hold_then_die = false;
  bool log_data = true;
  CommandReply default_reply;
  std::map<DWORD, CommandReply> replies;

  const CommandReply& ReplyFor(DWORD command) const;
};

// A missing file is the default script. Unknown words fail with a message.
bool ReadRouterScript(const std::filesystem::path& file, RouterScript& script, std::string& error);

}  // namespace klrr
