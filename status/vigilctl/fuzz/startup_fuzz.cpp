// vigilctl's whole start-up on any command line and parameter file: it
// stays in the sandbox and deletes nothing but its /F file.
#include <cstddef>
#include <cstdint>

#include "platform/message_box.h"
#include "program_sandbox.h"
#include "vigilctl_app.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool prepared = (status::fuzzing::PrepareSandbox(), true);
  (void)prepared;
  if (size > 4096) return 0;
  vigilctl::RunControl(status::fuzzing::PrepareInput(data, size));
  platform::ClearMessageBoxLog();
  status::fuzzing::CheckKeptFiles();
  return 0;
}
