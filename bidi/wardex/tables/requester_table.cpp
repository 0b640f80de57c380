/*
 * Keeps the pending requests in a vector guarded by a mutex. Add hands out a handle, the Find
 * overloads turn it back into the request's data, and Remove drops the entry. The two shorter
 * overloads go through the full Find, which takes the lock for them.
 */
#include "tables/requester_table.h"

#include <algorithm>

namespace wardex {

// Call with the mutex held; the pointer is good only until entries_ changes.
const RequesterTable::Requester* RequesterTable::Entry(DWORD handle) const {
  for (const Requester& entry : entries_) {
    if (entry.handle == handle) return &entry;
  }
  return nullptr;
}

DWORD RequesterTable::Add(DWORD request_id, const std::string& computer_name, DWORD command) {
  CSingleLock hold(&mutex_, TRUE);
  // After the counter wraps, handles still in use are skipped.
  do {
    ++last_handle_;
  } while (Entry(last_handle_));
  entries_.push_back({last_handle_, request_id, command, computer_name});
  return last_handle_;
}

BOOL RequesterTable::Find(DWORD handle, DWORD& request_id, std::string& computer_name, DWORD& command) {
  CSingleLock hold(&mutex_, TRUE);
  const Requester* entry = Entry(handle);
  if (!entry) return FALSE;
  request_id = entry->request_id;
  computer_name = entry->computer_name;
  command = entry->command;
  return TRUE;
}

BOOL RequesterTable::Find(DWORD handle, DWORD& request_id) {
  std::string computer_name;
  DWORD command = 0;
  return Find(handle, request_id, computer_name, command);
}

BOOL RequesterTable::Find(DWORD handle, std::string& computer_name) {
  DWORD request_id = 0, command = 0;
  return Find(handle, request_id, computer_name, command);
}

void RequesterTable::Remove(DWORD handle) {
  CSingleLock hold(&mutex_, TRUE);
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Requester& e) { return e.handle == handle; }),
                 entries_.end());
}

}  // namespace wardex
