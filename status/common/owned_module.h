// Frees a loaded module when it goes out of scope.
#pragma once

#include <utility>

#include "platform/modules.h"

namespace status {

// Sole owner of one module reference: moving hands it over and leaves the source empty, and
// copying is barred because two owners would each call FreeLibrary.
class OwnedModule {
 public:
  OwnedModule() = default;
  explicit OwnedModule(HMODULE module) : module_(module) {}
  ~OwnedModule() { reset(); }
  OwnedModule(OwnedModule&& other) noexcept : module_(std::exchange(other.module_, nullptr)) {}
  OwnedModule& operator=(OwnedModule&& other) noexcept {
    // Without this test a self-move would free the module it is meant to keep.
    if (this != &other) {
      reset();
      module_ = std::exchange(other.module_, nullptr);
    }
    return *this;
  }
  OwnedModule(const OwnedModule&) = delete;
  OwnedModule& operator=(const OwnedModule&) = delete;

  HMODULE get() const { return module_; }
  explicit operator bool() const { return module_ != nullptr; }
  void reset() {
    if (module_) FreeLibrary(module_);
    module_ = nullptr;
  }

 private:
  HMODULE module_ = nullptr;
};

}  // namespace status
