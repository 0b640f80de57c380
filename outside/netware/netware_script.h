// What the NetWare stand-ins answer, as the machine root's state/netware.ini
// says:
//
//   [queues]
//   NW1\QUEUE = PSRV1, 3     ; queue path = print-server name, port (0 to 255)
//   [calwin32]
//   init = 0                 ; NWCallsInit's result (default 0: a client answers)
//   [nwhelper]
//   result = 0               ; GetLinkedPrintServer's result for a listed queue (default 0)
//   [nw16helper]
//   mode = answer            ; answer (the default): one block for the queue asked for,
//                            ;   from [queues], or none when it is not listed;
//                            ; blocks: `blocks` written as it stands;
//                            ; nofile: ends without writing the answer file;
//                            ; hang: never ends, owning the mutex
//                            ;   "nw16helper hanging" while it runs
//   blocks = { QueuePath = "NW1\QUEUE" ServerName = "PSRV1" Port = "03" }
//
// Without the file every value takes its default and no queue is listed.
// Queue paths are looked up without regard to case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace netware {

enum class HelperMode { kAnswer, kBlocks, kNoFile, kHang };

// Owned by a hanging helper, so a test sees it abandoned once the helper is ended.
inline constexpr char kHangingMutexName[] = "nw16helper hanging";

struct QueueAnswer {
  std::string server_name;
  std::uint32_t port = 0;
};

struct NetWareScript {
  std::int32_t calls_init_result = 0;
  std::int32_t nwhelper_result = 0;
  HelperMode helper_mode = HelperMode::kAnswer;
  std::string blocks;
};

// False with the offending value in words when one is not understood.
bool ReadNetWareScript(NetWareScript& script, std::string& error);

// The listed answer for a queue; nothing when it is not listed. False with
// `error` set when its line is not "name, port".
bool FindQueue(std::string_view queue_path, std::optional<QueueAnswer>& answer, std::string& error);

// Reads "name, port" (the port decimal or 0x hexadecimal, at most 255).
bool ParseQueueAnswer(std::string_view text, QueueAnswer& answer);

// The queue path of a parameter file: "1", a blank and the path in double
// quotes, with 1B before each double quote inside it; nothing when the text
// is not of that form.
std::optional<std::string> QueuePathOfParameterText(std::string_view text);

}  // namespace netware
