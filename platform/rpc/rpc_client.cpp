// String bindings, binding handles and the client's calls.
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "platform/rpc/internal/rpc_endpoints.h"
#include "platform/rpc/internal/rpc_frames.h"
#include "platform/rpc/rpc.h"

namespace platform::rpc {
namespace {

// What an RPC_BINDING_HANDLE points to. It holds the parsed target and no connection, so a call
// made through it connects anew.
struct ClientBinding {
  BindingTarget target;
};

// A context handle owns the connection it was made on: its server state lives as long as that connection.
struct ClientContext {
  // Held for a whole request and response, so that two threads using the same context cannot mix
  // their frames on the one socket.
  std::mutex lock;
  LocalSocket socket;
  // The server's number for its state on this connection, sent with a call and replaced by the id
  // that comes back.
  std::uint32_t id = 0;
};

// Binding handles this process made, so that a stale or foreign one is refused.
std::mutex& BindingsLock() {
  static std::mutex lock;
  return lock;
}
std::set<ClientBinding*>& Bindings() {
  static std::set<ClientBinding*> bindings;
  return bindings;
}

// Compares the pointer without following it, so a handle that was already freed can be looked up
// too.
bool KnownBinding(ClientBinding* binding) {
  std::lock_guard guard(BindingsLock());
  return Bindings().count(binding) != 0;
}

// Opens a connection and binds it to the interface before any request goes out. The status in the
// server's kBindAck is returned as it stands, so a refused bind reaches the caller with the
// server's own reason.
RPC_STATUS Connect(const ClientBinding& binding, const RPC_SYNTAX_IDENTIFIER& id, LocalSocket& socket) {
  std::filesystem::path path;
  if (RPC_STATUS status = ResolveClientSocket(binding.target, id, path)) return status;
  socket = ConnectLocal(path);
  if (!socket.valid()) return RPC_S_SERVER_UNAVAILABLE;
  FrameKind kind;
  std::vector<std::uint8_t> body;
  if (!SendFrame(socket, FrameKind::kBind, EncodeSyntax(id)) || !ReceiveFrame(socket, kind, body))
    return RPC_S_SERVER_UNAVAILABLE;
  auto status = DecodeStatus(body);
  if (kind != FrameKind::kBindAck || !status) return RPC_S_PROTOCOL_ERROR;
  return static_cast<RPC_STATUS>(*status);
}

// One request and its response over an open connection.
RPC_STATUS Exchange(LocalSocket& socket, const RpcInterfaceSpec& spec, unsigned procedure, RpcArgument* args,
                    std::span<const std::uint32_t> ids, std::int32_t& result, std::vector<std::uint32_t>& out_ids) {
  std::vector<std::uint8_t> body;
  if (RPC_STATUS status = EncodeRequest(spec, procedure, args, ids, body)) return status;
  FrameKind kind;
  // From here on the server may already have run the procedure, so a broken connection gives
  // RPC_S_CALL_FAILED, not the RPC_S_SERVER_UNAVAILABLE that Connect gives.
  if (!SendFrame(socket, FrameKind::kRequest, body) || !ReceiveFrame(socket, kind, body)) return RPC_S_CALL_FAILED;
  // A fault carries a status in place of a result, and args stay untouched.
  if (kind == FrameKind::kFault) {
    auto status = DecodeStatus(body);
    return status ? static_cast<RPC_STATUS>(*status) : RPC_S_PROTOCOL_ERROR;
  }
  if (kind != FrameKind::kResponse) return RPC_S_PROTOCOL_ERROR;
  return DecodeResponse(spec, procedure, body, args, result, out_ids);
}

// Allocated with new[] to match the delete[] in RpcStringFreeA; null when memory runs out.
char* CopyString(const std::string& text) {
  char* copy = new (std::nothrow) char[text.size() + 1];
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

const char* Text(RPC_CSTR text) { return text ? reinterpret_cast<const char*>(text) : ""; }

}  // namespace
}  // namespace platform::rpc

using namespace platform;
using namespace platform::rpc;

// Null and empty parts are treated alike. Protocol "ncalrpc" with endpoint "jobs" gives
// "ncalrpc:[jobs]"; options "x" without an endpoint give "ncalrpc:[,x]", where the comma keeps the
// options from being read as an endpoint.
RPC_STATUS RpcStringBindingComposeA(RPC_CSTR object_uuid, RPC_CSTR protocol_sequence, RPC_CSTR network_address,
                                    RPC_CSTR endpoint, RPC_CSTR options, RPC_CSTR* string_binding) {
  if (!string_binding) return RPC_S_INVALID_ARG;
  std::string text;
  if (object_uuid && *object_uuid) text += std::string(Text(object_uuid)) + "@";
  text += Text(protocol_sequence);
  text += ":";
  text += Text(network_address);
  if ((endpoint && *endpoint) || (options && *options)) {
    text += "[";
    text += Text(endpoint);
    if (options && *options) text += std::string(",") + Text(options);
    text += "]";
  }
  char* copy = CopyString(text);
  if (!copy) return RPC_S_OUT_OF_MEMORY;
  *string_binding = reinterpret_cast<RPC_CSTR>(copy);
  return RPC_S_OK;
}

RPC_STATUS RpcBindingFromStringBindingA(RPC_CSTR string_binding, RPC_BINDING_HANDLE* binding) {
  if (!binding) return RPC_S_INVALID_ARG;
  *binding = nullptr;
  if (!string_binding) return RPC_S_INVALID_STRING_BINDING;
  auto made = std::make_unique<ClientBinding>();
  if (RPC_STATUS status = ParseStringBinding(Text(string_binding), made->target)) return status;
  if (RPC_STATUS status = CheckTarget(made->target)) return status;
  std::lock_guard guard(BindingsLock());
  // Entered in the set before release(), so that the unique_ptr still frees the binding if the
  // insertion throws.
  Bindings().insert(made.get());
  *binding = made.release();
  return RPC_S_OK;
}

RPC_STATUS RpcStringFreeA(RPC_CSTR* string) {
  if (!string) return RPC_S_INVALID_ARG;
  delete[] reinterpret_cast<char*>(*string);
  *string = nullptr;
  return RPC_S_OK;
}

RPC_STATUS RpcBindingFree(RPC_BINDING_HANDLE* binding) {
  if (!binding || !*binding) return RPC_S_INVALID_BINDING;
  auto* made = static_cast<ClientBinding*>(*binding);
  {
    std::lock_guard guard(BindingsLock());
    // The erase decides who may delete: of two threads freeing the same handle, one finds it in
    // the set and the other gets RPC_S_INVALID_BINDING.
    if (Bindings().erase(made) == 0) return RPC_S_INVALID_BINDING;
  }
  delete made;
  *binding = nullptr;
  return RPC_S_OK;
}

// Takes one of two ways. With an in-out context as first parameter the call reuses that context's
// socket and the binding argument is not looked at; otherwise it needs a known binding and opens a
// connection, which lives on only if the response brings a new context.
RPC_STATUS RpcClientCall(RPC_BINDING_HANDLE binding, RPC_IF_HANDLE spec, unsigned procedure, RpcArgument* args,
                         std::int32_t* result) {
  if (!spec || !result) return RPC_S_INVALID_ARG;
  if (procedure >= spec->procedure_count) return RPC_S_PROCNUM_OUT_OF_RANGE;
  const RpcProcedureShape& shape = spec->procedures[procedure];
  if (shape.count > 0 && !args) return RPC_X_NULL_REF_POINTER;
  std::vector<std::uint32_t> out_ids;
  std::int32_t value = 0;

  if (shape.count > 0 && shape.params[0] == RpcParam::kContextInOut) {
    if (!args[0].context || !*args[0].context) return RPC_X_SS_CONTEXT_MISMATCH;
    auto* context = static_cast<ClientContext*>(*args[0].context);
    std::unique_lock guard(context->lock);
    std::uint32_t ids[] = {context->id};
    RPC_STATUS status = Exchange(context->socket, *spec, procedure, args, ids, value, out_ids);
    if (status) return status;
    // Id 0 means the server closed the context, so the client's side goes too and the caller's
    // handle becomes NULL.
    if (out_ids.empty() || out_ids[0] == 0) {
      // The mutex is a member of the context, so it must be unlocked before the context is
      // deleted.
      guard.unlock();
      delete context;
      *args[0].context = nullptr;
    } else {
      context->id = out_ids[0];
    }
    *result = value;
    return RPC_S_OK;
  }

  auto* made = static_cast<ClientBinding*>(binding);
  if (!made || !KnownBinding(made)) return RPC_S_INVALID_BINDING;
  LocalSocket socket;
  if (RPC_STATUS status = Connect(*made, spec->id, socket)) return status;
  // No context ids are passed, so EncodeRequest refuses a procedure with an in-out context at a
  // later position. The ids that come back therefore belong to kContextOut parameters alone, and
  // the loop below can match them in order.
  if (RPC_STATUS status = Exchange(socket, *spec, procedure, args, {}, value, out_ids)) return status;
  std::size_t next = 0;
  for (unsigned i = 0; i < shape.count; ++i) {
    if (shape.params[i] != RpcParam::kContextOut) continue;
    std::uint32_t id = next < out_ids.size() ? out_ids[next++] : 0;
    if (!args[i].context) continue;
    *args[i].context = nullptr;
    // The connection moves into the new context, because the server's state lasts as long as that
    // connection. A context is made only while the socket is still held here; otherwise the
    // caller's handle stays NULL.
    if (id != 0 && socket.valid()) {
      auto context = std::make_unique<ClientContext>();
      context->socket = std::move(socket);
      context->id = id;
      *args[i].context = context.release();
    }
  }
  *result = value;
  return RPC_S_OK;
}

// Purely local: no request is sent to the server, and the handle is cleared so that a second call
// does nothing.
void RpcSsDestroyClientContext(RPC_CONTEXT_HANDLE* context) {
  if (!context || !*context) return;
  delete static_cast<ClientContext*>(*context);
  *context = nullptr;
}
