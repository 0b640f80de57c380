// CJobControlModule: the printer's job-control mailbox through the library
// that catalogue string 18 names. Every read also resets the mailbox.
#pragma once

#include <string>

#include "bindings/ordinal_library.h"

namespace jobkeep {

class CJobControlModule {
 public:
  explicit CJobControlModule(const char* printer_name);

  // 1 when the library is present and the mailbox could be read.
  int Probe();
  // 0 when the library is missing or the read failed; else the command (low
  // 16 bits) and the job index (high 16 bits, signed: -1 is every job).
  int Read(int* command, int* index);
  bool loaded() const { return library_.loaded(); }

 private:
  std::string printer_;
  OrdinalLibrary library_;
};

}  // namespace jobkeep
