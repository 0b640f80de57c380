/*
 * Describes the progress interface as data and wraps procedures of it in typed stubs. Each stub
 * puts its parameters into an RpcArgument array in the order of the procedure's shape, then hands
 * the array, the interface spec and the procedure number to RpcClientCall. A client calls
 * IvgPmRpc_PgOpenLibrary first, since that fills the context the other stubs pass on.
 */
#include "common/ivgpmrpc/ivgpmrpc.h"

namespace {

using P = RpcParam;
constexpr P kOpenLibrary[] = {P::kContextOut, P::kString};
constexpr P kContextOnly[] = {P::kContextInOut};
constexpr P kCreate[] = {P::kContextInOut, P::kString, P::kString, P::kLong, P::kSizedBytes};
constexpr P kOpenReader[] = {P::kContextInOut, P::kString, P::kString, P::kLong, P::kSizedBytes};
constexpr P kOpen[] = {P::kContextInOut, P::kLong, P::kSizedBytes};
constexpr P kWithLong[] = {P::kContextInOut, P::kLong};
constexpr P kSetItem[] = {P::kContextInOut, P::kLong, P::kLong, P::kSizedBytes};
constexpr P kSignalItem[] = {P::kContextInOut, P::kLong, P::kLong, P::kLong};
constexpr P kGetItem[] = {P::kContextInOut, P::kLong, P::kLong, P::kSizedBytesInOut, P::kLongInOut};

// The position is the procedure number, so rows cannot be reordered or dropped. Each count must
// equal the length of the shape beside it. Shapes are shared: changing kWithLong alters procedures
// 8, 10, 14 and 15 together.
constexpr RpcProcedureShape kProcedures[] = {
    {kOpenLibrary, 2},  // 0 PgOpenLibrary
    {kContextOnly, 1},  // 1 PgCloseLibrary
    {kCreate, 5},       // 2 PgCreate
    {kContextOnly, 1},  // 3 PgDestroy
    {kOpenReader, 5},   // 4 PgOpenReader
    {kContextOnly, 1},  // 5 PgCloseReader
    {kContextOnly, 1},  // 6 PgHasJobs
    {kOpen, 3},         // 7 PgOpen
    {kWithLong, 2},     // 8 PgClose
    {kContextOnly, 1},  // 9 PgNextJob
    {kWithLong, 2},     // 10 PgJobAlive
    {kSetItem, 4},      // 11 PgSetItem
    {kSignalItem, 4},   // 12 PgSignalItem
    {kGetItem, 5},      // 13 PgGetItem
    {kWithLong, 2},     // 14 PgBeginJob
    {kWithLong, 2},     // 15 PgEndJob
    {kContextOnly, 1},  // 16 PgReserved
};

}  // namespace

const RpcInterfaceSpec IvgPmRpc_v1_0_spec{
    {{0x749286b0, 0xbbf4, 0x11d2, {0xb3, 0xc8, 0x00, 0x90, 0xcc, 0x00, 0x30, 0x31}}, {1, 0}},
    kProcedures,
    static_cast<unsigned>(sizeof kProcedures / sizeof kProcedures[0])};

// Has to be set before IvgPmRpc_PgOpenLibrary, which has no context yet to carry a binding.
RPC_BINDING_HANDLE IvgPmRpc_ImplicitBinding = nullptr;

RPC_STATUS IvgPmRpc_PgOpenLibrary(PG_CONTEXT* context, const char* library, std::int32_t* result) {
  RpcArgument args[2];
  args[0].context = context;
  args[1].string = library;
  return RpcClientCall(IvgPmRpc_ImplicitBinding, &IvgPmRpc_v1_0_spec, kPgOpenLibrary, args, result);
}

RPC_STATUS IvgPmRpc_PgCloseLibrary(PG_CONTEXT* context, std::int32_t* result) {
  return IvgPmRpc_CallContextOnly(kPgCloseLibrary, context, result);
}

RPC_STATUS IvgPmRpc_PgOpenReader(PG_CONTEXT* context, const char* printer, const char* port, std::int32_t kind,
                                 std::uint32_t size, const std::uint8_t* data, std::int32_t* result) {
  RpcArgument args[5];
  args[0].context = context;
  args[1].string = printer;
  args[2].string = port;
  args[3].value = kind;
  // RpcArgument has one non-const pointer for both directions; the shape's kSizedBytes, unlike
  // kSizedBytesInOut, marks these bytes as input.
  args[4].bytes = const_cast<std::uint8_t*>(data);
  args[4].size = size;
  return RpcClientCall(nullptr, &IvgPmRpc_v1_0_spec, kPgOpenReader, args, result);
}

// The procedure's shape must be kContextOnly: the call is given no argument count, so a longer
// shape would not match the single slot.
RPC_STATUS IvgPmRpc_CallContextOnly(unsigned procedure, PG_CONTEXT* context, std::int32_t* result) {
  RpcArgument args[1];
  args[0].context = context;
  return RpcClientCall(nullptr, &IvgPmRpc_v1_0_spec, procedure, args, result);
}

// The job fills the one kLong of kWithLong, so the procedure must be one with that shape.
RPC_STATUS IvgPmRpc_CallWithJob(unsigned procedure, PG_CONTEXT* context, std::int32_t job, std::int32_t* result) {
  RpcArgument args[2];
  args[0].context = context;
  args[1].value = job;
  return RpcClientCall(nullptr, &IvgPmRpc_v1_0_spec, procedure, args, result);
}

RPC_STATUS IvgPmRpc_PgSetItem(PG_CONTEXT* context, std::int32_t job, std::int32_t item, std::uint32_t size,
                              const std::uint8_t* data, std::int32_t* result) {
  RpcArgument args[4];
  args[0].context = context;
  // Job and item are both kLong, so the shape cannot tell them apart if they are swapped.
  args[1].value = job;
  args[2].value = item;
  args[3].bytes = const_cast<std::uint8_t*>(data);
  args[3].size = size;
  return RpcClientCall(nullptr, &IvgPmRpc_v1_0_spec, kPgSetItem, args, result);
}

RPC_STATUS IvgPmRpc_PgGetItem(PG_CONTEXT* context, std::int32_t job, std::int32_t item, std::uint32_t size,
                              std::uint8_t* buffer, std::int32_t* item_size, std::int32_t* result) {
  RpcArgument args[5];
  args[0].context = context;
  args[1].value = job;
  args[2].value = item;
  args[3].bytes = buffer;
  // The size shares the slot of the buffer it bounds, while the item's size has a slot of its own,
  // passed by pointer.
  args[3].size = size;
  args[4].in_out_value = item_size;
  return RpcClientCall(nullptr, &IvgPmRpc_v1_0_spec, kPgGetItem, args, result);
}
