// The call frames' decoders, server and client side, over arbitrary bodies
// for an interface that uses every parameter kind.
#include <cstdint>
#include <vector>

#include "platform/rpc/internal/rpc_frames.h"

namespace {

// Declares an interface of two procedures and uses it to feed the input to each decoder in turn.
// Input that decodes as a request is answered, and the answer must decode again; the raw input is
// then tried as a syntax identifier, a status and a response to either procedure.
constexpr RpcParam kAll[] = {RpcParam::kContextInOut, RpcParam::kString, RpcParam::kLong, RpcParam::kLongInOut,
                             RpcParam::kSizedBytes, RpcParam::kSizedBytesInOut};
constexpr RpcParam kOut[] = {RpcParam::kContextOut, RpcParam::kString};
// The counts must match the arrays above, and the longest, six, also sizes the argument array
// further down.
constexpr RpcProcedureShape kProcedures[] = {{kOut, 2}, {kAll, 6}};
constexpr RpcInterfaceSpec kSpec{{{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, {1, 0}}, kProcedures, 2};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::rpc;
  DecodedRequest request;
  if (DecodeRequest(kSpec, {data, size}, request) == RPC_S_OK) {
    // One id for each context the request decoded to.
    std::vector<std::uint32_t> ids(request.context_ids.size(), 7);
    auto body = EncodeResponse(kSpec, request, 1, ids);
    // What the server encodes, its client decodes with arguments sized as sent.
    RPC_CONTEXT_HANDLE context = nullptr;
    std::vector<RpcArgument> args = request.args;
    // All arguments share one handle slot, which is enough because its value is never checked.
    for (auto& arg : args) arg.context = &context;
    std::int32_t result = 0;
    std::vector<std::uint32_t> out_ids;
    if (DecodeResponse(kSpec, request.procedure, body, args.data(), result, out_ids) != RPC_S_OK || result != 1)
      __builtin_trap();
  }
  RPC_SYNTAX_IDENTIFIER id;
  DecodeSyntax({data, size}, id);
  DecodeStatus({data, size});
  for (unsigned procedure = 0; procedure < 2; ++procedure) {
    RPC_CONTEXT_HANDLE context = nullptr;
    std::uint8_t bytes[8] = {};
    std::int32_t value = 0, result = 0;
    RpcArgument args[6];
    // Every argument gets every kind of storage, since the procedure's shape decides which is
    // used. They all share it, so later results may overwrite earlier ones.
    for (auto& arg : args) {
      arg.context = &context;
      arg.bytes = bytes;
      arg.size = sizeof bytes;
      arg.in_out_value = &value;
    }
    std::vector<std::uint32_t> out_ids;
    DecodeResponse(kSpec, procedure, {data, size}, args, result, out_ids);
  }
  return 0;
}
