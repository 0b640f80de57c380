// Remote procedure calls: string bindings, the host table, the frame codec,
// and calls to a server in a child process of this root or of another root.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/host_table.h"
#include "platform/machine_root.h"
#include "platform/rpc/internal/rpc_frames.h"
#include "platform/rpc/rpc.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"

namespace {

using platform::testing::ChildProcess;
using platform::testing::ScopedMachineRoot;

// A test interface: 0 open (context out, string), 1 close (context), 2 add (context, long, in-out bytes, in-out long).
constexpr RpcParam kOpen[] = {RpcParam::kContextOut, RpcParam::kString};
// The context goes in and out because closing it also resets the caller's handle to null.
constexpr RpcParam kClose[] = {RpcParam::kContextInOut};
constexpr RpcParam kAdd[] = {RpcParam::kContextInOut, RpcParam::kLong, RpcParam::kSizedBytesInOut,
                             RpcParam::kLongInOut};
// The position in this array is the procedure number that Serve switches on and the callers pass;
// the second value is the number of parameters. A new procedure needs its shape here, its case in
// Serve and the count in both specs below.
constexpr RpcProcedureShape kProcedures[] = {{kOpen, 2}, {kClose, 1}, {kAdd, 4}};
constexpr RpcInterfaceSpec kTestInterface{
    {{0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}}, {1, 0}}, kProcedures, 3};
// The same UUID with major version 2. The server registers only version 1, so a bind with this
// spec must be refused.
constexpr RpcInterfaceSpec kTestInterfaceVersion2{
    {{0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}}, {2, 0}}, kProcedures, 3};

// The stream is a temporary, so each line is flushed and closed at once and a test in another
// process can read it. The path follows the current machine root, so the log lands in the root the
// server runs in.
void Log(const std::string& line) { std::ofstream(platform::StateFolder() / "rpc_server.log", std::ios::app) << line << '\n'; }

// The server's side of the calls. The arguments arrive in the order of the shape, so the indexes
// here must match kOpen, kClose and kAdd. A context is a heap string holding the name given at
// open; the server owns it until either close or Rundown deletes it.
std::int32_t Serve(unsigned procedure, RpcArgument* args) {
  switch (procedure) {
    case 0:
      *args[0].context = new std::string(args[1].string);
      Log(std::string("open ") + args[1].string);
      return 1;
    case 1:
      Log("close " + *static_cast<std::string*>(*args[0].context));
      // Deleted only after the log line has used it. The null stored next marks the context as
      // closed.
      delete static_cast<std::string*>(*args[0].context);
      *args[0].context = nullptr;
      return 1;
    case 2:
      // Adds the long to each byte in place, modulo 256: {1, 2, 3} with 10 becomes {11, 12, 13}.
      for (std::uint32_t i = 0; i < args[2].size; ++i) args[2].bytes[i] = static_cast<std::uint8_t>(args[2].bytes[i] + args[1].value);
      *args[3].in_out_value += 1;
      // The length of the name given at open, so the caller can tell that its own context came
      // back: 4 for "four".
      return static_cast<std::int32_t>(static_cast<std::string*>(*args[0].context)->size());
  }
  return 0;
}

// Called for a context whose client has gone without closing it. It does the cleanup of close, but
// logs another word so that tests can tell the two apart.
void Rundown(RPC_CONTEXT_HANDLE state) {
  Log("rundown " + *static_cast<std::string*>(state));
  delete static_cast<std::string*>(state);
}

// Serves the test interface in the root given (or this one) on ncalrpc "testlrpc" and "\pipe\testpipe".
INKHOST_CHILD_MAIN(rpc_server) {
  // Comes first because the endpoints, the log and the ready file all depend on the machine root.
  if (!args.empty()) platform::SetMachineRoot(args[0]);
  if (RpcServerUseProtseqEpA((RPC_CSTR) "ncalrpc", 4, (RPC_CSTR) "testlrpc", nullptr) != RPC_S_OK) return 2;
  if (RpcServerUseProtseqEpA((RPC_CSTR) "ncacn_np", 4, (RPC_CSTR) "\\pipe\\testpipe", nullptr) != RPC_S_OK) return 3;
  RpcManager manager{Serve, Rundown};
  if (RpcServerRegisterIf(&kTestInterface, nullptr, &manager) != RPC_S_OK) return 4;
  // Written before the listen call, which with a last argument of 0 does not return while the
  // server is listening. By now both endpoints and the interface are registered.
  std::ofstream(platform::StateFolder() / "rpc_server.ready") << "ready\n";
  return RpcServerListen(1, 8, 0) == RPC_S_OK ? 0 : 5;
}

// Registers the test interface for ncalrpc "maplrpc" and ends: 0 when the
// registration succeeded, 1 when the endpoint map could not be written, 2 else.
INKHOST_CHILD_MAIN(rpc_register) {
  if (RpcServerUseProtseqEpA((RPC_CSTR) "ncalrpc", 4, (RPC_CSTR) "maplrpc", nullptr) != RPC_S_OK) return 3;
  RpcManager manager{Serve, Rundown};
  const RPC_STATUS status = RpcServerRegisterIf(&kTestInterface, nullptr, &manager);
  // The endpoint map failure has an exit code of its own, so the parent can tell it from any other
  // registration error.
  return status == RPC_S_OK ? 0 : status == EPT_S_CANT_PERFORM_OP ? 1 : 2;
}

// Opens a context and exits without closing it.
INKHOST_CHILD_MAIN(rpc_client_exits) {
  RPC_BINDING_HANDLE binding = nullptr;
  if (RpcBindingFromStringBindingA((RPC_CSTR) "ncalrpc:[testlrpc]", &binding) != RPC_S_OK) return 2;
  RPC_CONTEXT_HANDLE context = nullptr;
  RpcArgument open_args[2];
  open_args[0].context = &context;
  // The name comes back in the server's "rundown left-open" line, which the parent test waits for.
  open_args[1].string = "left-open";
  std::int32_t result = 0;
  if (RpcClientCall(binding, &kTestInterface, 0, open_args, &result) != RPC_S_OK) return 3;
  // Gone at once, as a killed client is: nothing is closed or freed.
  std::_Exit(result == 1 ? 0 : 4);
}

// Takes the root as a parameter because the server may run in another root than the test. A log
// that does not exist yet reads as an empty string.
std::string ReadLog(const std::filesystem::path& root) {
  std::ifstream in(root / "state" / "rpc_server.log");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Only existence is tested, not content. The generous limit matters only on failure, since the
// loop ends within milliseconds of the file appearing.
bool WaitForFile(const std::filesystem::path& path, int timeout_ms = 60000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Polls because the server writes its log in another process. The text may be any part of the log,
// and the whole file is read again each round.
bool WaitForLog(const std::filesystem::path& root, const std::string& text, int timeout_ms = 60000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (ReadLog(root).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Frees the binding at the end of its scope, also when an ASSERT leaves the test early. A handle
// that was never filled in is skipped.
struct Binding {
  RPC_BINDING_HANDLE handle = nullptr;
  ~Binding() {
    if (handle) RpcBindingFree(&handle);
  }
};

// Parses the binding and calls procedure 0. A parse error is returned before any call is made. The
// binding stays with the caller, while the context comes back through the reference.
RPC_STATUS Open(const char* text, Binding& binding, RPC_CONTEXT_HANDLE& context, const char* name = "ctx",
                const RpcInterfaceSpec& spec = kTestInterface) {
  if (RPC_STATUS status = RpcBindingFromStringBindingA((RPC_CSTR)text, &binding.handle)) return status;
  RpcArgument args[2];
  args[0].context = &context;
  args[1].string = name;
  std::int32_t result = 0;
  return RpcClientCall(binding.handle, &spec, 0, args, &result);
}

// Passes no binding: the context handle itself leads to the server it was opened on. On success
// the handle becomes null.
RPC_STATUS Close(RPC_CONTEXT_HANDLE& context) {
  RpcArgument args[1];
  args[0].context = &context;
  std::int32_t result = 0;
  return RpcClientCall(nullptr, &kTestInterface, 1, args, &result);
}

TEST(RpcStringBindingTest, ComposeAndParseAgree) {
  // A null address and an empty one both leave the host out, and a null endpoint drops the
  // brackets too.
  struct Case {
    const char* protocol;
    const char* address;
    const char* endpoint;
    const char* text;
  } cases[] = {
      {"ncacn_np", "srv", "\\pipe\\AGPPE_XE_PVJ_64", "ncacn_np:srv[\\pipe\\AGPPE_XE_PVJ_64]"},
      {"ncalrpc", nullptr, nullptr, "ncalrpc:"},
      {"ncalrpc", "", "name", "ncalrpc:[name]"},
  };
  for (const auto& c : cases) {
    RPC_CSTR text = nullptr;
    // The composed text is allocated by the library and must go back through RpcStringFreeA, which
    // also nulls the pointer.
    ASSERT_EQ(RpcStringBindingComposeA(nullptr, (RPC_CSTR)c.protocol, (RPC_CSTR)c.address, (RPC_CSTR)c.endpoint,
                                       nullptr, &text),
              RPC_S_OK);
    EXPECT_STREQ(reinterpret_cast<char*>(text), c.text);
    RPC_BINDING_HANDLE binding = nullptr;
    EXPECT_EQ(RpcBindingFromStringBindingA(text, &binding), RPC_S_OK) << c.text;
    EXPECT_EQ(RpcBindingFree(&binding), RPC_S_OK);
    EXPECT_EQ(binding, nullptr);
    EXPECT_EQ(RpcStringFreeA(&text), RPC_S_OK);
    EXPECT_EQ(text, nullptr);
  }
}

TEST(RpcStringBindingTest, BadBindingsAreRefused) {
  // Each text breaks one rule: the colon, a supported protocol, the leading \pipe\, an endpoint
  // without path parts such as ".." or "/", and the closing bracket. The output handle must stay
  // null in each case.
  struct Case {
    const char* text;
    RPC_STATUS status;
  } cases[] = {
      {"no colon", RPC_S_INVALID_STRING_BINDING},
      {"ncacn_ip_tcp:host[135]", RPC_S_PROTSEQ_NOT_SUPPORTED},
      {"ncacn_np:srv[pipe\\x]", RPC_S_INVALID_ENDPOINT_FORMAT},
      {"ncacn_np:srv[\\pipe\\..]", RPC_S_INVALID_ENDPOINT_FORMAT},
      {"ncacn_np:srv[\\pipe\\a/b]", RPC_S_INVALID_ENDPOINT_FORMAT},
      {"ncalrpc:[../../etc]", RPC_S_INVALID_ENDPOINT_FORMAT},
      {"ncalrpc:[x", RPC_S_INVALID_STRING_BINDING},
  };
  for (const auto& c : cases) {
    RPC_BINDING_HANDLE binding = nullptr;
    EXPECT_EQ(RpcBindingFromStringBindingA((RPC_CSTR)c.text, &binding), c.status) << c.text;
    EXPECT_EQ(binding, nullptr);
  }
  // A made-up value must be recognised as no binding instead of being followed as a pointer.
  RPC_BINDING_HANDLE stale = reinterpret_cast<RPC_BINDING_HANDLE>(0x1234);
  EXPECT_EQ(RpcBindingFree(&stale), RPC_S_INVALID_BINDING);
}

TEST(HostTableTest, NamesOtherRootsOnly) {
  ScopedMachineRoot other;
  // Declared second so that this root is the current one and `other` is merely a folder to name.
  // That is why "self" is refused below.
  ScopedMachineRoot root;
  EXPECT_EQ(platform::AddHost("srv", other.path()), ERROR_SUCCESS);
  EXPECT_EQ(platform::AddHost("SRV", other.path()), ERROR_SUCCESS);  // replaces
  EXPECT_EQ(platform::AddHost("bad name", other.path()), ERROR_INVALID_NAME);
  // Sixteen letters, one more than a NetBIOS computer name may have.
  EXPECT_EQ(platform::AddHost("ABCDEFGHIJKLMNOP", other.path()), ERROR_INVALID_NAME);
  EXPECT_EQ(platform::AddHost("gone", other.path() / "missing"), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(platform::AddHost("self", root.path()), ERROR_INVALID_PARAMETER);
  auto hosts = platform::ListHosts();
  // "srv" and "SRV" are one host, so a single entry remains, spelled as it was added last.
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(hosts[0].first, "SRV");
  // Compared in canonical form, since the temporary folder's path may contain symbolic links.
  EXPECT_EQ(platform::FindHostRoot("srv"), std::filesystem::canonical(other.path()));
  EXPECT_FALSE(platform::FindHostRoot("other"));
}

TEST(RpcFramesTest, DecoderRejectsWhatTheTableDoesNotAllow) {
  using platform::rpc::DecodedRequest;
  using platform::rpc::DecodeRequest;
  // Builds a request body: 32-bit words, low byte first, then raw bytes. The tail is a std::string
  // with an explicit length where it holds a NUL, because a plain literal would be cut there.
  auto encode = [](std::initializer_list<std::uint32_t> words, std::string tail = {}) {
    std::vector<std::uint8_t> body;
    for (auto w : words)
      for (int i = 0; i < 4; ++i) body.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
    body.insert(body.end(), tail.begin(), tail.end());
    return body;
  };
  DecodedRequest request;
  // Procedure 0, then a string of 3 bytes counting its NUL. The out context has no place in the
  // request.
  EXPECT_EQ(DecodeRequest(kTestInterface, encode({0, 3}, std::string("ab\0", 3)), request), RPC_S_OK);
  EXPECT_STREQ(request.args[1].string, "ab");
  // Each body breaks one rule of the shape table. {2, 1, 5, 0xFFFFFFF0} is an add whose array
  // claims almost 4 GB with 3 bytes present, a length that would wrap if added to a 32-bit offset.
  // {1, 7, 9} is a close of context 7 with one word too many.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> body;
    RPC_STATUS status;
  } cases[] = {
      {"procedure past the table", encode({3}), RPC_S_PROCNUM_OUT_OF_RANGE},
      {"string without its NUL", encode({0, 2}, "ab"), RPC_X_BAD_STUB_DATA},
      {"string with a NUL inside", encode({0, 3}, std::string("a\0\0", 3)), RPC_X_BAD_STUB_DATA},
      {"string longer than the body", encode({0, 100}, std::string("ab\0", 3)), RPC_X_BAD_STUB_DATA},
      {"array longer than the body", encode({2, 1, 5, 0xFFFFFFF0}, "abc"), RPC_X_BAD_STUB_DATA},
      {"bytes left over", encode({1, 7, 9}), RPC_X_BAD_STUB_DATA},
      {"truncated", {1, 0}, RPC_X_BAD_STUB_DATA},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeRequest(kTestInterface, c.body, request), c.status) << c.what;
}

class RpcCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name lets a binding spell out this machine: "ncacn_np:CLIENT" has to reach the local
    // server without a host table entry.
    ASSERT_TRUE(platform::SetMachineComputerName("CLIENT"));
  }
  ScopedMachineRoot root_;
};

TEST_F(RpcCallTest, CallsReachTheServerOverEveryBindingOfThisMachine) {
  ChildProcess server("rpc_server");
  ASSERT_TRUE(WaitForFile(platform::StateFolder() / "rpc_server.ready"));
  // Covers a named endpoint, none at all (found through the endpoint map), a pipe without a host,
  // and host and pipe names in differing case.
  for (const char* text : {"ncalrpc:[testlrpc]", "ncalrpc:", "ncacn_np:[\\pipe\\testpipe]",
                           "ncacn_np:CLIENT[\\pipe\\TESTPIPE]", "ncacn_np:client[\\pipe\\testpipe]"}) {
    Binding binding;
    RPC_CONTEXT_HANDLE context = nullptr;
    ASSERT_EQ(Open(text, binding, context, "four"), RPC_S_OK) << text;
    ASSERT_NE(context, nullptr);
    std::uint8_t bytes[3] = {1, 2, 3};
    std::int32_t counter = 41;
    RpcArgument args[4];
    // The order follows kAdd: context, long, sized bytes, in-out long. The bytes and the counter
    // are changed in the caller's own variables.
    args[0].context = &context;
    args[1].value = 10;
    args[2].bytes = bytes;
    args[2].size = 3;
    args[3].in_out_value = &counter;
    std::int32_t result = 0;
    ASSERT_EQ(RpcClientCall(nullptr, &kTestInterface, 2, args, &result), RPC_S_OK);
    EXPECT_EQ(result, 4);
    EXPECT_EQ(bytes[0], 11);
    EXPECT_EQ(bytes[2], 13);
    EXPECT_EQ(counter, 42);
    EXPECT_EQ(Close(context), RPC_S_OK);
    EXPECT_EQ(context, nullptr);
  }
  // Each context was closed properly, so the server must not have run any of them down as well.
  EXPECT_EQ(ReadLog(root_.path()).find("rundown"), std::string::npos);
  server.Kill();
}

// The registration says whether its endpoint went into the root's endpoint
// map, where clients that name no endpoint look for it; a map that cannot be
// written leaves no temporary file behind.
TEST_F(RpcCallTest, ARegistrationWhoseEndpointMapCannotBeWrittenFails) {
  struct MapCase {
    const char* what;
    const char* folder_in_the_way;  // a folder where a file of the map goes, with a file in it
    int exit_code;
  };
  // The file name is built from the interface's UUID and its major version, 1.
  const std::string map = "epmap-12345678-1234-5678-0102-030405060708-1";
  const std::string temporary = map + ".new";
  // The cases keep pointers into `map` and `temporary`, so those strings must outlive them and
  // stay unchanged.
  const MapCase cases[] = {
      {"the map written and put in place", nullptr, 0},
      {"the map's new copy cannot be written", temporary.c_str(), 1},
      {"the new copy cannot be put in place", map.c_str(), 1},
  };
  const std::filesystem::path runtime = root_.path() / "runtime";
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with an empty folder; otherwise the map written by the first case would
    // still be there in the later ones.
    std::filesystem::remove_all(runtime);
    std::filesystem::create_directories(runtime);
    if (c.folder_in_the_way) {
      // A folder with a file in it can neither be opened for writing nor be replaced by a rename,
      // so it blocks exactly one step: writing the new copy or putting it in place.
      std::filesystem::create_directory(runtime / c.folder_in_the_way);
      std::ofstream(runtime / c.folder_in_the_way / "kept") << "kept\n";
    }
    ChildProcess registering("rpc_register");
    int exit_code = -1;
    ASSERT_TRUE(registering.WaitFor(60000, exit_code));
    EXPECT_EQ(exit_code, c.exit_code);
    if (c.exit_code == 0) {
      std::ifstream in(runtime / map);
      // One line per endpoint, protocol first, then the name.
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                "ncalrpc maplrpc\n");
    } else {
      // The failed registration must not have cleared away what stood in its path.
      EXPECT_TRUE(std::filesystem::exists(runtime / c.folder_in_the_way / "kept"));
    }
    // Asks for a regular file rather than mere existence, because in the second case the folder of
    // that name is meant to remain.
    EXPECT_EQ(std::filesystem::is_regular_file(runtime / temporary), false);
  }
}

TEST_F(RpcCallTest, AnotherRootIsReachedThroughTheHostTable) {
  ScopedMachineRoot server_root;
  ChildProcess server("rpc_server", {server_root.path().string()});
  // Creating server_root made it the current root, so the test switches back to act as a client in
  // its own root. The server child was given its root as an argument.
  platform::SetMachineRoot(root_.path());
  ASSERT_TRUE(WaitForFile(server_root.path() / "state" / "rpc_server.ready"));
  {
    Binding binding;
    RPC_CONTEXT_HANDLE context = nullptr;
    // The host is not in the table yet, so the name leads nowhere, although the server is already
    // up.
    EXPECT_EQ(Open("ncacn_np:srv[\\pipe\\testpipe]", binding, context), RPC_S_SERVER_UNAVAILABLE);
    EXPECT_EQ(context, nullptr);
  }
  ASSERT_EQ(platform::AddHost("SRV", server_root.path()), ERROR_SUCCESS);
  {
    Binding binding;
    RPC_CONTEXT_HANDLE context = nullptr;
    ASSERT_EQ(Open("ncacn_np:srv[\\pipe\\testpipe]", binding, context, "remote"), RPC_S_OK);
    // The line appears in the server root's log, which shows that the call ran there and not in
    // the client's root.
    EXPECT_TRUE(WaitForLog(server_root.path(), "open remote"));
    EXPECT_EQ(Close(context), RPC_S_OK);
  }
  {
    // A version the server does not serve is refused at the bind.
    Binding binding;
    RPC_CONTEXT_HANDLE context = nullptr;
    EXPECT_EQ(Open("ncacn_np:srv[\\pipe\\testpipe]", binding, context, "v2", kTestInterfaceVersion2),
              RPC_S_UNKNOWN_IF);
  }
  {
    // A pipe nobody serves.
    Binding binding;
    RPC_CONTEXT_HANDLE context = nullptr;
    EXPECT_EQ(Open("ncacn_np:srv[\\pipe\\nobody]", binding, context), RPC_S_SERVER_UNAVAILABLE);
  }
  // The host entry stays, but its server is gone. The call must fail in the same way with whatever
  // the killed process left in the runtime folder and, further down, with that folder removed.
  server.Kill();
  {
    Binding binding;
    RPC_CONTEXT_HANDLE context = nullptr;
    EXPECT_EQ(Open("ncacn_np:srv[\\pipe\\testpipe]", binding, context), RPC_S_SERVER_UNAVAILABLE);
  }
  std::filesystem::remove_all(server_root.path() / "runtime");
  {
    Binding binding;
    RPC_CONTEXT_HANDLE context = nullptr;
    EXPECT_EQ(Open("ncacn_np:srv[\\pipe\\testpipe]", binding, context), RPC_S_SERVER_UNAVAILABLE);
  }
}

TEST_F(RpcCallTest, AVanishedClientsContextsAreRunDownAndADeadServersCallsFail) {
  ChildProcess server("rpc_server");
  ASSERT_TRUE(WaitForFile(platform::StateFolder() / "rpc_server.ready"));
  ChildProcess client("rpc_client_exits");
  // Exit code 0 means that the context was really opened, so a rundown is due.
  EXPECT_EQ(client.Wait(), 0);
  EXPECT_TRUE(WaitForLog(root_.path(), "rundown left-open"));

  Binding binding;
  RPC_CONTEXT_HANDLE context = nullptr;
  ASSERT_EQ(Open("ncalrpc:", binding, context), RPC_S_OK);
  // The context is still open at this point. Waiting after the kill makes sure the process has
  // ended before the next call is made on it.
  server.Kill();
  server.Wait();
  std::uint8_t byte = 0;
  std::int32_t counter = 0;
  RpcArgument args[4];
  args[0].context = &context;
  args[2].bytes = &byte;
  args[2].size = 1;
  args[3].in_out_value = &counter;
  // An arbitrary value that a failed call must leave alone.
  std::int32_t result = 7;
  EXPECT_EQ(RpcClientCall(nullptr, &kTestInterface, 2, args, &result), RPC_S_CALL_FAILED);
  EXPECT_EQ(result, 7);
  // With the server dead, a close could not succeed, so the client's side of the context is
  // dropped without a call.
  RpcSsDestroyClientContext(&context);
  EXPECT_EQ(context, nullptr);
}

}  // namespace
