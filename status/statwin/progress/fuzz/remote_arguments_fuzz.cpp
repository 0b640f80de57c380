// The remote printer-name split and the argument adaptation over arbitrary
// names and item data; the client's response decoder over arbitrary bodies.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/ivgpmrpc/ivgpmrpc.h"
#include "common/ivgpmrpc/remote_arguments.h"
#include "platform/rpc/internal/rpc_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string server, name;
  if (SplitRemotePrinterName(text, server, name)) {
    if (server.empty() || text.size() != server.size() + name.size() + 3) __builtin_trap();
  }
  std::string part = RemotePrinterPart(text);
  if (part.size() > text.size()) __builtin_trap();
  if (size >= 4) {
    DWORD item;
    std::memcpy(&item, data, 4);
    std::string rest(reinterpret_cast<const char*>(data + 4), size - 4);  // NUL-terminated copy
    std::uint32_t length = RemoteItemLength(item, rest.c_str());
    if ((item == 0 || item == 1) && length != std::strlen(rest.c_str()) + 1) __builtin_trap();
    if (item > 1 && length > 16) __builtin_trap();
  }
  // The response of every procedure, decoded into arguments sized as a client sends them.
  for (unsigned procedure = 0; procedure < IvgPmRpc_v1_0_spec.procedure_count; ++procedure) {
    RPC_CONTEXT_HANDLE context = nullptr;
    std::uint8_t bytes[16] = {};
    std::int32_t in_out = 0, result = 0;
    RpcArgument args[5];
    for (auto& arg : args) {
      arg.context = &context;
      arg.bytes = bytes;
      arg.size = sizeof bytes;
      arg.in_out_value = &in_out;
      arg.string = "x";
    }
    std::vector<std::uint32_t> ids;
    platform::rpc::DecodeResponse(IvgPmRpc_v1_0_spec, procedure, {data, size}, args, result, ids);
  }
  return 0;
}
