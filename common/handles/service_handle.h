// Closes a service manager or service handle when it goes out of scope; it
// stands in for the handle in calls.
#pragma once

#include "platform/services/services.h"

namespace handles {

class ServiceHandle {
 public:
  explicit ServiceHandle(SC_HANDLE handle) : handle_(handle) {}
  ~ServiceHandle() {
    if (handle_) CloseServiceHandle(handle_);
  }
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;

  SC_HANDLE get() const { return handle_; }
  operator SC_HANDLE() const { return handle_; }

 private:
  SC_HANDLE handle_;
};

}  // namespace handles
