// Where a binding leads: protocol sequences, endpoint names, the socket of an
// endpoint in this machine root or in a root of the host table, and the
// per-root endpoint map that finds an interface's endpoint when none is given.
#pragma once

#include <filesystem>
#include <string>

#include "platform/rpc/rpc.h"

namespace platform::rpc {

constexpr const char* kLocalProtocol = "ncalrpc";
constexpr const char* kPipeProtocol = "ncacn_np";

struct BindingTarget {
  std::string protocol;
  std::string network_address;
  std::string endpoint;
  std::string options;
};

// Parses "[uuid@]protseq:[address][[endpoint][,options]]".
RPC_STATUS ParseStringBinding(const std::string& text, BindingTarget& target);
// RPC_S_PROTSEQ_NOT_SUPPORTED for a protocol other than the two, RPC_S_INVALID_ENDPOINT_FORMAT for a bad endpoint.
RPC_STATUS CheckTarget(const BindingTarget& target);
// The socket file name of an endpoint: "lrpc-NAME" or "np-NAME" (lower case: pipe names ignore case).
RPC_STATUS EndpointFileName(const std::string& protocol, const std::string& endpoint, std::string& file);
// The socket the client connects to; RPC_S_SERVER_UNAVAILABLE for an unknown server or an unmapped interface.
RPC_STATUS ResolveClientSocket(const BindingTarget& target, const RPC_SYNTAX_IDENTIFIER& id,
                               std::filesystem::path& socket_path);
// Enters an endpoint of this root in its endpoint map for the interface;
// EPT_S_CANT_PERFORM_OP when the map cannot be written or put in place.
RPC_STATUS MapEndpoint(const RPC_SYNTAX_IDENTIFIER& id, const std::string& protocol, const std::string& endpoint);

}  // namespace platform::rpc
