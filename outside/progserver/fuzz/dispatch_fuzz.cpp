// The server's request decoder and the service's dispatcher over arbitrary
// request bodies: a decoded call runs against a context without a library.
#include <cstdint>
#include <vector>

#include "common/ivgpmrpc/ivgpmrpc.h"
#include "platform/rpc/internal/rpc_frames.h"
#include "progress_service.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::rpc::DecodedRequest request;
  if (platform::rpc::DecodeRequest(IvgPmRpc_v1_0_spec, {data, size}, request) != RPC_S_OK) return 0;
  // Procedure 0 would load a library: only its name check runs, with a name no file has.
  if (request.procedure == kPgOpenLibrary) request.args[1].string = "no such library.dll";
  progserver::DispatchProgressCall(request.procedure, request.args.data());
  std::vector<std::uint32_t> ids(request.context_ids.size(), 0);
  auto body = platform::rpc::EncodeResponse(IvgPmRpc_v1_0_spec, request, 0, ids);
  if (body.size() < 4) __builtin_trap();
  return 0;
}
