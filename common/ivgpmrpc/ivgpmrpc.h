// IvgPmRpc: the job-progress interface of a print server's progress service.
// Identity 749286b0-bbf4-11d2-b3c8-0090cc003031 version 1.0; procedures 0 to
// 16 as numbered below, procedure 0 over the implicit binding handle, every
// other through the context handle it made. The table of parameter kinds is
// what client and server marshal from. The client stubs return the RPC
// status of a failed call; the procedure's own result comes back in *result.
#pragma once

#include <cstdint>

#include "platform/rpc/rpc.h"

enum IvgPmRpcProcedure : unsigned {
  kPgOpenLibrary = 0,
  kPgCloseLibrary = 1,
  kPgCreate = 2,
  kPgDestroy = 3,
  kPgOpenReader = 4,
  kPgCloseReader = 5,
  kPgHasJobs = 6,
  kPgOpen = 7,
  kPgClose = 8,
  kPgNextJob = 9,
  kPgJobAlive = 10,
  kPgSetItem = 11,
  kPgSignalItem = 12,
  kPgGetItem = 13,
  kPgBeginJob = 14,
  kPgEndJob = 15,
  kPgReserved = 16,
};

extern const RpcInterfaceSpec IvgPmRpc_v1_0_spec;
constexpr const char* kIvgPmRpcPipeName = "AGPPE_XE_PVJ_64";

// The interface's implicit binding handle (procedure 0 binds through it); process-wide.
extern RPC_BINDING_HANDLE IvgPmRpc_ImplicitBinding;

using PG_CONTEXT = RPC_CONTEXT_HANDLE;

RPC_STATUS IvgPmRpc_PgOpenLibrary(PG_CONTEXT* context, const char* library, std::int32_t* result);
RPC_STATUS IvgPmRpc_PgCloseLibrary(PG_CONTEXT* context, std::int32_t* result);
RPC_STATUS IvgPmRpc_PgOpenReader(PG_CONTEXT* context, const char* printer, const char* port, std::int32_t kind,
                                 std::uint32_t size, const std::uint8_t* data, std::int32_t* result);
// Procedures 5, 6 and 9 take the context alone.
RPC_STATUS IvgPmRpc_CallContextOnly(unsigned procedure, PG_CONTEXT* context, std::int32_t* result);
// Procedures 10, 14 and 15 take the context and a job.
RPC_STATUS IvgPmRpc_CallWithJob(unsigned procedure, PG_CONTEXT* context, std::int32_t job, std::int32_t* result);
RPC_STATUS IvgPmRpc_PgSetItem(PG_CONTEXT* context, std::int32_t job, std::int32_t item, std::uint32_t size,
                              const std::uint8_t* data, std::int32_t* result);
RPC_STATUS IvgPmRpc_PgGetItem(PG_CONTEXT* context, std::int32_t job, std::int32_t item, std::uint32_t size,
                              std::uint8_t* buffer, std::int32_t* item_size, std::int32_t* result);
