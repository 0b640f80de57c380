// The frames of a call connection: a 32-bit little-endian length, a kind
// byte and a body. Bodies marshal an interface's parameters by their kinds
// (rpc.h): strings and byte arrays with their 32-bit lengths, longs as 32
// bits, context handles as 32-bit ids of the connection. Decoders check
// every length against the body and the parameter table.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/internal/local_socket.h"
#include "platform/rpc/rpc.h"

namespace platform::rpc {

enum class FrameKind : std::uint8_t { kBind = 1, kBindAck = 2, kRequest = 3, kResponse = 4, kFault = 5 };
constexpr std::uint32_t kMaxFrameBody = 1u << 20;

bool SendFrame(LocalSocket& socket, FrameKind kind, std::span<const std::uint8_t> body);
// False on a broken or malformed frame (a length past kMaxFrameBody).
bool ReceiveFrame(LocalSocket& socket, FrameKind& kind, std::vector<std::uint8_t>& body);

std::vector<std::uint8_t> EncodeSyntax(const RPC_SYNTAX_IDENTIFIER& id);
bool DecodeSyntax(std::span<const std::uint8_t> body, RPC_SYNTAX_IDENTIFIER& id);
bool SameInterface(const RPC_SYNTAX_IDENTIFIER& offered, const RPC_SYNTAX_IDENTIFIER& served);
std::vector<std::uint8_t> EncodeStatus(std::uint32_t status);
std::optional<std::uint32_t> DecodeStatus(std::span<const std::uint8_t> body);

// Client: the request for `procedure`; context_ids gives the id of each in-out context, in order.
RPC_STATUS EncodeRequest(const RpcInterfaceSpec& spec, unsigned procedure, const RpcArgument* args,
                         std::span<const std::uint32_t> context_ids, std::vector<std::uint8_t>& body);
// Client: takes the result and the out values into args; out_ids gets each context parameter's id, in order.
RPC_STATUS DecodeResponse(const RpcInterfaceSpec& spec, unsigned procedure, std::span<const std::uint8_t> body,
                          RpcArgument* args, std::int32_t& result, std::vector<std::uint32_t>& out_ids);

// Server: a request with the storage its arguments point into.
struct DecodedRequest {
  unsigned procedure = 0;
  std::vector<RpcArgument> args;
  std::vector<std::uint32_t> context_ids;  // per context parameter, 0 for an out one
  std::deque<std::string> strings;
  std::deque<std::vector<std::uint8_t>> buffers;
  std::deque<std::int32_t> longs;
  std::deque<RPC_CONTEXT_HANDLE> contexts;
};
RPC_STATUS DecodeRequest(const RpcInterfaceSpec& spec, std::span<const std::uint8_t> body, DecodedRequest& request);
// Server: the response; context_ids gives the id now standing for each context parameter (0: closed or none).
std::vector<std::uint8_t> EncodeResponse(const RpcInterfaceSpec& spec, const DecodedRequest& request,
                                         std::int32_t result, std::span<const std::uint32_t> context_ids);

}  // namespace platform::rpc
