// Remote procedure calls between processes of a machine root ("ncalrpc") and
// to other machine roots of the host table ("ncacn_np", named pipes), over
// Unix sockets of the root's runtime folder that accept peers of the same
// user only. Interfaces are described by a table of parameter kinds from
// which both sides marshal (RpcInterfaceSpec); a bind checks the interface's
// identity and version. A failed call returns its RPC status to the caller.
#pragma once

#include <cstdint>

#include "platform/errors.h"
#include "platform/win_types.h"

using RPC_STATUS = long;
using RPC_CSTR = unsigned char*;
using RPC_BINDING_HANDLE = void*;
using handle_t = RPC_BINDING_HANDLE;

constexpr RPC_STATUS RPC_S_OK = 0;
constexpr RPC_STATUS RPC_S_OUT_OF_MEMORY = 14;
constexpr RPC_STATUS RPC_S_INVALID_ARG = 87;
constexpr RPC_STATUS RPC_S_INVALID_STRING_BINDING = 1700;
constexpr RPC_STATUS RPC_S_WRONG_KIND_OF_BINDING = 1701;
constexpr RPC_STATUS RPC_S_INVALID_BINDING = 1702;
constexpr RPC_STATUS RPC_S_PROTSEQ_NOT_SUPPORTED = 1703;
constexpr RPC_STATUS RPC_S_INVALID_RPC_PROTSEQ = 1704;
constexpr RPC_STATUS RPC_S_INVALID_STRING_UUID = 1705;
constexpr RPC_STATUS RPC_S_INVALID_ENDPOINT_FORMAT = 1706;
constexpr RPC_STATUS RPC_S_INVALID_NET_ADDR = 1707;
constexpr RPC_STATUS RPC_S_ALREADY_REGISTERED = 1711;
constexpr RPC_STATUS RPC_S_ALREADY_LISTENING = 1713;
constexpr RPC_STATUS RPC_S_NO_PROTSEQS_REGISTERED = 1714;
constexpr RPC_STATUS RPC_S_NOT_LISTENING = 1715;
constexpr RPC_STATUS RPC_S_UNKNOWN_IF = 1717;
constexpr RPC_STATUS RPC_S_CANT_CREATE_ENDPOINT = 1720;
// RPC_S_SERVER_UNAVAILABLE (1722) comes from platform/errors.h: the spooler gives it too.
constexpr RPC_STATUS RPC_S_CALL_FAILED = 1726;
constexpr RPC_STATUS RPC_S_PROTOCOL_ERROR = 1728;
constexpr RPC_STATUS RPC_S_PROCNUM_OUT_OF_RANGE = 1745;
constexpr RPC_STATUS EPT_S_CANT_PERFORM_OP = 1752;
constexpr RPC_STATUS RPC_X_NULL_REF_POINTER = 1780;
constexpr RPC_STATUS RPC_X_BAD_STUB_DATA = 1783;
constexpr RPC_STATUS RPC_X_SS_CONTEXT_MISMATCH = 6;  // ERROR_INVALID_HANDLE
constexpr RPC_STATUS RPC_S_ACCESS_DENIED = 5;

constexpr unsigned RPC_C_LISTEN_MAX_CALLS_DEFAULT = 1234;
constexpr unsigned RPC_C_PROTSEQ_MAX_REQS_DEFAULT = 10;

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
using UUID = GUID;
struct RPC_VERSION {
  std::uint16_t MajorVersion;
  std::uint16_t MinorVersion;
};
struct RPC_SYNTAX_IDENTIFIER {
  GUID SyntaxGUID;
  RPC_VERSION SyntaxVersion;
};

// The parameter kinds of an interface's procedures, in the order they are passed.
enum class RpcParam : std::uint8_t {
  kContextOut,       // out: a new context handle
  kContextInOut,     // in and out: the context handle the call binds through (closed when the server clears it)
  kString,           // in: a NUL-terminated 8-bit string
  kLong,             // in: a 32-bit signed value
  kLongInOut,        // in and out: a 32-bit signed value
  kSizedBytes,       // in: an unsigned long n and a conformant varying byte array of n bytes
  kSizedBytesInOut,  // in and out: the same, the n bytes coming back
};

struct RpcProcedureShape {
  const RpcParam* params;
  unsigned count;
};

// An interface as both sides know it.
struct RpcInterfaceSpec {
  RPC_SYNTAX_IDENTIFIER id;
  const RpcProcedureShape* procedures;
  unsigned procedure_count;
};
using RPC_IF_HANDLE = const RpcInterfaceSpec*;

// A client's context handle (NULL when none).
using RPC_CONTEXT_HANDLE = void*;

// One argument, by its parameter's kind.
struct RpcArgument {
  const char* string = nullptr;          // kString
  std::int32_t value = 0;                // kLong
  std::int32_t* in_out_value = nullptr;  // kLongInOut
  std::uint8_t* bytes = nullptr;         // kSizedBytes, kSizedBytesInOut
  std::uint32_t size = 0;                // their n
  RPC_CONTEXT_HANDLE* context = nullptr;  // kContextOut, kContextInOut (the client's; the server's own state on its side)
};

// Calls procedure `procedure` of the interface. A procedure whose first
// parameter is an in-out context handle goes over that context's connection;
// any other over a new connection of `binding`. RPC_S_OK and *result set, or
// the failure's status.
RPC_STATUS RpcClientCall(RPC_BINDING_HANDLE binding, RPC_IF_HANDLE spec, unsigned procedure, RpcArgument* args,
                         std::int32_t* result);
// Drops a client context whose server is gone, closing its connection.
void RpcSsDestroyClientContext(RPC_CONTEXT_HANDLE* context);

// The server's procedures: called on a thread of the connection; a context
// argument points to the server's state of that context (set it for a new
// context, clear it to close one). The rundown runs for every context still
// open when its connection ends.
struct RpcManager {
  std::int32_t (*call)(unsigned procedure, RpcArgument* args);
  void (*rundown)(RPC_CONTEXT_HANDLE state);
};
using RPC_MGR_EPV = RpcManager;

RPC_STATUS RpcStringBindingComposeA(RPC_CSTR object_uuid, RPC_CSTR protocol_sequence, RPC_CSTR network_address,
                                    RPC_CSTR endpoint, RPC_CSTR options, RPC_CSTR* string_binding);
RPC_STATUS RpcBindingFromStringBindingA(RPC_CSTR string_binding, RPC_BINDING_HANDLE* binding);
RPC_STATUS RpcStringFreeA(RPC_CSTR* string);
RPC_STATUS RpcBindingFree(RPC_BINDING_HANDLE* binding);

// protocol_sequence "ncalrpc" (endpoint: a name) or "ncacn_np" (endpoint "\pipe\NAME").
RPC_STATUS RpcServerUseProtseqEpA(RPC_CSTR protocol_sequence, unsigned max_calls, RPC_CSTR endpoint,
                                  void* security_descriptor);
// Registers the interface with its manager and enters its endpoints in the root's endpoint map;
// EPT_S_CANT_PERFORM_OP when the map cannot be written (the interface is then
// reached only by clients that name its endpoint).
RPC_STATUS RpcServerRegisterIf(RPC_IF_HANDLE spec, UUID* manager_type, RPC_MGR_EPV* manager);
// Serves until RpcMgmtStopServerListening; with dont_wait it returns at once and serves on a thread.
RPC_STATUS RpcServerListen(unsigned minimum_call_threads, unsigned max_calls, unsigned dont_wait);
RPC_STATUS RpcMgmtStopServerListening(RPC_BINDING_HANDLE binding);
// Waits until serving has stopped (after a listen with dont_wait).
RPC_STATUS RpcMgmtWaitServerListen();
