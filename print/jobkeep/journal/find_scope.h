// Owner of a directory search from FindFirstFileA: closed on every path out.
#pragma once

#include "platform/find_files.h"
#include "platform/handle_table.h"

namespace jobkeep {

class FindScope {
 public:
  FindScope(const char* mask, WIN32_FIND_DATAA* data) : handle_(FindFirstFileA(mask, data)) {}
  ~FindScope() {
    if (found()) FindClose(handle_);
  }
  FindScope(const FindScope&) = delete;
  FindScope& operator=(const FindScope&) = delete;
  bool found() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace jobkeep
