// The requests in progress: a handle for each, with the client's request id,
// its command and the client's computer name, so that the router's reply,
// which carries only the handle, can be mailed back.
#pragma once

#include <string>
#include <vector>

#include "platform/framework/sync_objects.h"
#include "platform/win_types.h"

namespace wardex {

class RequesterTable {
 public:
  // A handle that names no entry in use: the last one counted up (from 1; not reused before the counter wraps).
  DWORD Add(DWORD request_id, const std::string& computer_name, DWORD command);
  BOOL Find(DWORD handle, DWORD& request_id, std::string& computer_name, DWORD& command);
  BOOL Find(DWORD handle, DWORD& request_id);
  BOOL Find(DWORD handle, std::string& computer_name);
  void Remove(DWORD handle);

 private:
  struct Requester {
    DWORD handle;
    DWORD request_id;
    DWORD command;
    std::string computer_name;
  };
  const Requester* Entry(DWORD handle) const;

  std::vector<Requester> entries_;
  CMutex mutex_;
  DWORD last_handle_ = 0;
};

}  // namespace wardex
