// The server's side: endpoints, registered interfaces, listening and one
// thread per connection with its context handles and their rundown.
#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/machine_root.h"
#include "platform/rpc/internal/rpc_endpoints.h"
#include "platform/rpc/internal/rpc_frames.h"
#include "platform/rpc/rpc.h"

namespace platform::rpc {
namespace {

// Made by RpcServerUseProtseqEpA and kept in Server::endpoints for good. The protocol and name
// stay as the caller gave them, because the duplicate check and the endpoint mapping both work on
// that pair rather than on the file name.
struct Endpoint {
  std::string protocol;
  std::string endpoint;
  LocalSocket listener;
};

struct Registered {
  RPC_IF_HANDLE spec;
  RpcManager manager;
};

// Held through a unique_ptr so that its address stays fixed while its thread works on it.
// ReapConnections joins the thread before the object is destroyed.
struct Connection {
  LocalSocket socket;
  std::thread thread;
  // Set by the connection's thread as its last step, outside Server::lock, hence atomic. Once it
  // is true, a join returns almost at once.
  std::atomic<bool> done{false};
};

// The process's RPC server, as the run time of a process is one.
struct Server {
  // Guards the other members. It must not be held while joining a listening or connection thread,
  // since those threads take it themselves.
  std::mutex lock;
  std::condition_variable stopped_changed;
  std::vector<std::unique_ptr<Endpoint>> endpoints;
  std::vector<Registered> interfaces;
  bool listening = false;
  bool stop = false;
  std::thread listen_thread;
  std::vector<std::unique_ptr<Connection>> connections;
};

// Never destroyed: a process may exit while it still serves.
Server& TheServer() {
  // Destroying a std::thread that is still joinable terminates the process, so the object is left
  // alone at exit.
  static auto* server = new Server;
  return *server;
}

// Copies the entry out under the lock. A connection thus keeps the manager it was bound to, even
// if RpcServerRegisterIf replaces the entry later.
bool FindInterface(const RPC_SYNTAX_IDENTIFIER& id, Registered& found) {
  auto& server = TheServer();
  std::lock_guard guard(server.lock);
  for (const auto& entry : server.interfaces) {
    if (SameInterface(id, entry.spec->id)) {
      found = entry;
      return true;
    }
  }
  return false;
}

// Runs on the connection's own thread: one bind, then requests answered one at a time in the order
// they arrive. A frame of any other kind ends the loop just as a disconnect does, and both lead to
// the rundown at the end.
void ServeConnection(Connection& connection) {
  LocalSocket& socket = connection.socket;
  FrameKind kind;
  std::vector<std::uint8_t> body;
  RPC_SYNTAX_IDENTIFIER id{};
  Registered served{};
  if (!ReceiveFrame(socket, kind, body) || kind != FrameKind::kBind || !DecodeSyntax(body, id)) return;
  if (!FindInterface(id, served)) {
    SendFrame(socket, FrameKind::kBindAck, EncodeStatus(RPC_S_UNKNOWN_IF));
    return;
  }
  if (!SendFrame(socket, FrameKind::kBindAck, EncodeStatus(RPC_S_OK))) return;
  // Ids are local to this connection: an id handed to another client is not found here and gives a
  // mismatch.
  std::map<std::uint32_t, RPC_CONTEXT_HANDLE> contexts;
  // Starts at 1 because id 0 stands for a null context on the wire.
  std::uint32_t next_id = 1;
  while (ReceiveFrame(socket, kind, body) && kind == FrameKind::kRequest) {
    DecodedRequest request;
    RPC_STATUS status = DecodeRequest(*served.spec, body, request);
    // Every in-out context must be one this connection holds.
    for (std::size_t i = 0; status == RPC_S_OK && i < request.context_ids.size(); ++i) {
      std::uint32_t context_id = request.context_ids[i];
      if (context_id == 0) continue;
      auto it = contexts.find(context_id);
      if (it == contexts.end()) status = RPC_X_SS_CONTEXT_MISMATCH;
      else request.contexts[i] = it->second;
    }
    const RpcProcedureShape& shape = served.spec->procedures[request.procedure];
    // context_ids has one entry per context parameter, so c advances only on those while i walks
    // them all. With a plain parameter, an out context and an in-out context, the last is i = 2
    // but c = 1. An id of 0 is fine for an out context, but an in-out one must name a live
    // context.
    for (unsigned i = 0, c = 0; status == RPC_S_OK && i < shape.count; ++i) {
      if (shape.params[i] == RpcParam::kContextInOut && request.context_ids[c] == 0) status = RPC_X_SS_CONTEXT_MISMATCH;
      if (shape.params[i] == RpcParam::kContextOut || shape.params[i] == RpcParam::kContextInOut) ++c;
    }
    // A bad request is answered with a fault and never reaches the manager; the connection stays
    // usable for the next request.
    if (status != RPC_S_OK) {
      if (!SendFrame(socket, FrameKind::kFault, EncodeStatus(static_cast<std::uint32_t>(status)))) break;
      continue;
    }
    std::int32_t result = served.manager.call(request.procedure, request.args.data());
    std::vector<std::uint32_t> ids;
    // Brings the table in line with what the manager left in each context. A new state gets the
    // next id (the first is 1, then 2), a state that came in with an id keeps it, and one set to
    // null is erased and sent back as 0. This precedes the send, so if the response can't be
    // delivered the new contexts are still run down.
    for (std::size_t i = 0; i < request.context_ids.size(); ++i) {
      std::uint32_t context_id = request.context_ids[i];
      RPC_CONTEXT_HANDLE state = request.contexts[i];
      if (!state) {
        if (context_id) contexts.erase(context_id);
        ids.push_back(0);
        continue;
      }
      if (!context_id) context_id = next_id++;
      contexts[context_id] = state;
      ids.push_back(context_id);
    }
    if (!SendFrame(socket, FrameKind::kResponse, EncodeResponse(*served.spec, request, result, ids))) break;
  }
  // The client went away (or the server stops): what it left open is run down.
  if (served.manager.rundown)
    for (auto& [context_id, state] : contexts) served.manager.rundown(state);
}

// Moves the chosen connections out of the list under the lock and joins them after releasing it. A
// thread still in FindInterface needs that lock, so joining while holding it could deadlock.
void ReapConnections(Server& server, bool all) {
  std::vector<std::unique_ptr<Connection>> finished;
  {
    std::lock_guard guard(server.lock);
    for (auto it = server.connections.begin(); it != server.connections.end();) {
      // Without the shutdown, the join below would last as long as the client kept its connection
      // open.
      if (all) (*it)->socket.Shutdown();
      if (all || (*it)->done) {
        finished.push_back(std::move(*it));
        it = server.connections.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& connection : finished) connection->thread.join();
}

// Runs on listen_thread or, for a waiting RpcServerListen, on the caller's thread. The descriptor
// list is rebuilt on each pass, so an endpoint added while listening is polled from the next pass
// on.
void ListenLoop(unsigned max_calls) {
  auto& server = TheServer();
  for (;;) {
    std::vector<pollfd> fds;
    {
      std::lock_guard guard(server.lock);
      if (server.stop) break;
      for (const auto& endpoint : server.endpoints) fds.push_back({endpoint->listener.fd(), POLLIN, 0});
    }
    ReapConnections(server, false);
    // The 50 ms limit bounds how long a stop request or a finished connection goes unnoticed when
    // no client arrives.
    if (poll(fds.data(), fds.size(), 50) <= 0) continue;
    for (const auto& entry : fds) {
      if (!(entry.revents & POLLIN)) continue;
      // Borrows the descriptor that the Endpoint owns. release() must come before the view goes
      // out of scope, or its destructor would close the listener.
      LocalSocket listener_view(entry.fd);
      LocalSocket peer = AcceptLocal(listener_view, std::chrono::milliseconds(0));
      listener_view.release();
      if (!peer.valid()) continue;
      std::lock_guard guard(server.lock);
      // max_calls limits open connections, idle ones included: with a limit of 2, a third client
      // is turned away until one of the two has ended and been reaped.
      if (server.connections.size() >= max_calls) continue;  // refused: the peer sees its connection end
      auto connection = std::make_unique<Connection>();
      connection->socket = std::move(peer);
      Connection* raw = connection.get();
      connection->thread = std::thread([raw] {
        ServeConnection(*raw);
        raw->done = true;
      });
      server.connections.push_back(std::move(connection));
    }
  }
  // Handlers and their rundowns finish before listening turns false, so whoever waits for the stop
  // finds no connection thread still running.
  ReapConnections(server, true);
  std::lock_guard guard(server.lock);
  server.listening = false;
  server.stopped_changed.notify_all();
}

}  // namespace
}  // namespace platform::rpc

using namespace platform;
using namespace platform::rpc;

RPC_STATUS RpcServerUseProtseqEpA(RPC_CSTR protocol_sequence, unsigned, RPC_CSTR endpoint, void*) {
  if (!protocol_sequence) return RPC_S_INVALID_RPC_PROTSEQ;
  std::string protocol = reinterpret_cast<const char*>(protocol_sequence);
  std::string name = endpoint ? reinterpret_cast<const char*>(endpoint) : "";
  std::string file;
  if (RPC_STATUS status = EndpointFileName(protocol, name, file)) return status;
  auto& server = TheServer();
  std::lock_guard guard(server.lock);
  // Asking again for the same pair succeeds without opening a second listener.
  for (const auto& existing : server.endpoints)
    if (existing->protocol == protocol && existing->endpoint == name) return RPC_S_OK;
  auto made = std::make_unique<Endpoint>();
  made->protocol = protocol;
  made->endpoint = name;
  made->listener = ListenLocal(RuntimeFolderOf(MachineRoot()) / file);
  if (!made->listener.valid()) return RPC_S_CANT_CREATE_ENDPOINT;
  server.endpoints.push_back(std::move(made));
  return RPC_S_OK;
}

// Registering the same spec pointer again replaces its manager instead of adding a second entry.
RPC_STATUS RpcServerRegisterIf(RPC_IF_HANDLE spec, UUID*, RPC_MGR_EPV* manager) {
  if (!spec || !manager || !manager->call) return RPC_S_INVALID_ARG;
  auto& server = TheServer();
  std::vector<std::pair<std::string, std::string>> mapped;
  {
    std::lock_guard guard(server.lock);
    std::erase_if(server.interfaces, [&](const Registered& entry) { return entry.spec == spec; });
    server.interfaces.push_back({spec, *manager});
    // Copied so that MapEndpoint runs without the lock. Only endpoints that exist by now are
    // mapped, so they have to be set up before the interface is registered.
    for (const auto& endpoint : server.endpoints) mapped.emplace_back(endpoint->protocol, endpoint->endpoint);
  }
  for (const auto& [protocol, endpoint] : mapped)
    if (RPC_STATUS status = MapEndpoint(spec->id, protocol, endpoint)) return status;
  return RPC_S_OK;
}

RPC_STATUS RpcServerListen(unsigned, unsigned max_calls, unsigned dont_wait) {
  auto& server = TheServer();
  {
    std::lock_guard guard(server.lock);
    if (server.endpoints.empty()) return RPC_S_NO_PROTSEQS_REGISTERED;
    if (server.listening) return RPC_S_ALREADY_LISTENING;
    // Set under the same lock as the check, before the loop starts, so a second call gets
    // RPC_S_ALREADY_LISTENING even if the new thread has not run yet.
    server.listening = true;
    server.stop = false;
  }
  if (max_calls == 0) max_calls = RPC_C_LISTEN_MAX_CALLS_DEFAULT;
  if (!dont_wait) {
    ListenLoop(max_calls);
    return RPC_S_OK;
  }
  std::lock_guard guard(server.lock);
  server.listen_thread = std::thread(ListenLoop, max_calls);
  return RPC_S_OK;
}

// Only raises the flag and returns; ListenLoop sees it on its next pass. RpcMgmtWaitServerListen
// is the call that waits for the end.
RPC_STATUS RpcMgmtStopServerListening(RPC_BINDING_HANDLE binding) {
  if (binding) return RPC_S_WRONG_KIND_OF_BINDING;  // only this process's own server can be stopped
  auto& server = TheServer();
  std::lock_guard guard(server.lock);
  if (!server.listening) return RPC_S_NOT_LISTENING;
  server.stop = true;
  return RPC_S_OK;
}

RPC_STATUS RpcMgmtWaitServerListen() {
  auto& server = TheServer();
  std::thread listener;
  {
    std::unique_lock guard(server.lock);
    // A loop that has already ended may still have left a thread to join, so listening being false
    // is not enough to refuse.
    if (!server.listening && !server.listen_thread.joinable()) return RPC_S_NOT_LISTENING;
    // Taken out under the lock and joined outside it, because ListenLoop needs the lock to finish.
    listener = std::move(server.listen_thread);
  }
  if (listener.joinable()) listener.join();
  std::unique_lock guard(server.lock);
  // Covers a loop running on the thread that called RpcServerListen, where there is nothing to
  // join.
  server.stopped_changed.wait(guard, [&] { return !server.listening; });
  return RPC_S_OK;
}
