// A module's shared data section: one block of bytes that every process
// running the module sees as one, as a section marked shared is on the
// original platform. It is a named file mapping ("<module> <section>"
// section), filled with the section's initial bytes by the process that makes
// it; it lives while any process holds it, so when the last holder ends the
// next process starts again from the initial bytes.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/win_types.h"

namespace platform {

class SharedSection {
 public:
  SharedSection(std::string_view module, std::string_view section, const void* initial, std::size_t size);
  ~SharedSection();
  SharedSection(const SharedSection&) = delete;
  SharedSection& operator=(const SharedSection&) = delete;

  // nullptr when the mapping could not be made (the last error says why).
  void* data() const { return view_; }

 private:
  HANDLE mapping_ = nullptr;
  void* view_ = nullptr;
};

}  // namespace platform
