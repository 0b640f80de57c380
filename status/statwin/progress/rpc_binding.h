// CRpcBinding: the binding handle of the job-progress client's remote mode,
// also made the interface's implicit handle for procedure 0.
#pragma once

#include <string>

#include "platform/framework/object.h"
#include "platform/rpc/rpc.h"

class CRpcBinding : public CObject {
 public:
  // server: a name ("." first or none: this computer); protocol_sequence
  // "ncacn_np" when none; endpoint: the pipe for ncacn_np when none. The
  // status of the last run-time call is left as the thread's last error.
  CRpcBinding(const char* server, const char* protocol_sequence, const char* endpoint);
  ~CRpcBinding() override;
  CRpcBinding(const CRpcBinding&) = delete;
  CRpcBinding& operator=(const CRpcBinding&) = delete;

  bool IsBound() const { return m_handle != nullptr; }
  // Frees the handle (the implicit one too when it is this).
  void Free();

  RPC_BINDING_HANDLE m_handle = nullptr;
  std::string m_stringBinding;  // as composed, for the trace and the tests
};

// The computer's name, asked once per process.
const std::string& ComputerNameOnce();
