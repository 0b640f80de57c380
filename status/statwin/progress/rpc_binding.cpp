/*
 * Builds an RPC binding handle for a server, or for this computer through local calls, and
 * publishes it as the interface's implicit handle. The constructor leaves its outcome in the last
 * error and in IsBound, and Free undoes both the handle and its publication.
 */
#include "status/statwin/progress/rpc_binding.h"

#include "common/ivgpmrpc/ivgpmrpc.h"
#include "platform/last_error.h"
#include "platform/system_info.h"

const std::string& ComputerNameOnce() {
  static const std::string name = [] {
    // Room for the 15 characters a computer name may have and the NUL.
    char buffer[16] = {};
    DWORD size = sizeof buffer;
    return GetComputerNameA(buffer, &size) ? std::string(buffer) : std::string();
  }();
  return name;
}

CRpcBinding::CRpcBinding(const char* server, const char* protocol_sequence, const char* endpoint) {
  std::string server_name = server ? server : "";
  if (!server_name.empty() && server_name[0] == '.') server_name.clear();
  std::string protocol, address, end_point;
  // This computer, by no name or its own (compared with case), is reached by local calls.
  if (server_name.empty() || server_name == ComputerNameOnce()) {
    protocol = "ncalrpc";
  } else {
    protocol = protocol_sequence && *protocol_sequence ? protocol_sequence : "ncacn_np";
    address = server_name;
    end_point = endpoint ? endpoint : "";
    if (end_point.empty() && protocol == "ncacn_np") end_point = std::string("\\pipe\\") + kIvgPmRpcPipeName;
  }
  RPC_CSTR text = nullptr;
  RPC_STATUS status = RpcStringBindingComposeA(
      nullptr, reinterpret_cast<RPC_CSTR>(protocol.data()), address.empty() ? nullptr : reinterpret_cast<RPC_CSTR>(address.data()),
      end_point.empty() ? nullptr : reinterpret_cast<RPC_CSTR>(end_point.data()), nullptr, &text);
  if (status == RPC_S_OK) {
    // Copied before RpcStringFreeA releases the text.
    m_stringBinding = reinterpret_cast<const char*>(text);
    status = RpcBindingFromStringBindingA(text, &m_handle);
    RpcStringFreeA(&text);
  }
  if (m_handle) IvgPmRpc_ImplicitBinding = m_handle;
  SetLastError(static_cast<DWORD>(status));
}

void CRpcBinding::Free() {
  if (!m_handle) return;
  // A later CRpcBinding may have put its own handle there, which must then stay.
  if (IvgPmRpc_ImplicitBinding == m_handle) IvgPmRpc_ImplicitBinding = nullptr;
  // Also sets m_handle to null, so the destructor after an explicit Free does nothing.
  RpcBindingFree(&m_handle);
}

CRpcBinding::~CRpcBinding() { Free(); }
