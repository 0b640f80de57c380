// The NetWare helper library "nwhelper.DLL": GetLinkedPrintServer answers a
// queue listed in state/netware.ini with its print server and port and the
// result [nwhelper] result (0 by default); an unlisted queue gives 1. The name
// is copied into the 48-byte buffer as listed: a name of 48 characters or more
// fills it without a NUL.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "common/netware/netware.h"
#include "netware_script.h"
#include "platform/exports.h"

extern "C" {

int GetLinkedPrintServer(const char* queue_path, char* server_name, std::uint32_t* port) {
  netware::NetWareScript script;
  std::string error;
  std::optional<netware::QueueAnswer> answer;
  if (!queue_path || !server_name || !port || !netware::ReadNetWareScript(script, error) ||
      !netware::FindQueue(queue_path, answer, error))
    return -1;
  if (!answer) return 1;
  const std::size_t length = std::min<std::size_t>(answer->server_name.size(), netware::kServerNameSize);
  std::memcpy(server_name, answer->server_name.data(), length);
  if (length < netware::kServerNameSize) server_name[length] = '\0';
  *port = answer->port;
  return script.nwhelper_result;
}

int EnumSapInfo(void*, std::uint32_t) { return -1; }

}  // extern "C"

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(1, GetLinkedPrintServer), PLATFORM_EXPORT(2, EnumSapInfo));
