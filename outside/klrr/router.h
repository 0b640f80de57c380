// The request router stand-in: owns queues 0 and 1, every registered
// client's reply queue and the data-buffer area; hands out client ids from 2
// upwards and answers requests as its script says. Its logs are
// state/klrr/requests.log (one line per request and unregistration) and
// state/klrr/router.log (providers, held mutexes, start and end).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "common/routerqueue/data_buffer_area.h"
#include "common/routerqueue/request_queue.h"
#include "common/stacklayout/stacklayout.h"
#include "platform/framework/sync_objects.h"
#include "request_reader.h"
#include "router_script.h"

namespace klrr {

inline constexpr char kRouterUpEventName[] = "KLRREXECOMP";
inline constexpr char kExitRequestEventName[] = "KLRREXE_ExitRequest";
inline constexpr char kExitEventName[] = "KLRREXE_ExitEvent";

// state/klrr of the machine root.
std::filesystem::path RouterFolder();
void AppendLine(const std::string& log_name, const std::string& line);

class Router {
 public:
  explicit Router(RouterScript script);
  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // Serves queue 0 until either exit event is signalled; the exit code.
  int Run();

 private:
  void Serve(const RouterRequest& request);
  void Register();
  void Reply(const RouterRequest& request);
  wardex::RequestQueue& ClientQueue(DWORD client_id);
  void CorruptChain(std::int32_t first, ChainFault fault);
  void HoldMutex();

  RouterScript script_;
  stacklayout::QueueSizes sizes_;
  CEvent up_;
  CEvent exit_request_;
  CEvent exit_event_;
  std::unique_ptr<wardex::DataBufferArea> area_;
  std::unique_ptr<wardex::RequestQueue> requests_;
  std::unique_ptr<wardex::RequestQueue> answers_;
  std::map<DWORD, std::unique_ptr<wardex::RequestQueue>> clients_;
  DWORD next_id_ = 2;
  DWORD handled_ = 0;
};

}  // namespace klrr
