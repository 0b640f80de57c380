// trayvigil's whole start-up on any command line, parameter file, autostart
// file and Run value: it stays in the sandbox and deletes nothing but its /F
// file and Q_S*.TMP files of the system folder. An icon it shows is taken
// away again at once.
#include <cstddef>
#include <cstdint>

#include "main_frame.h"
#include "platform/message_box.h"
#include "program_sandbox.h"
#include "tray_vigil_app.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool prepared = (status::fuzzing::PrepareSandbox(), true);
  (void)prepared;
  if (size > 4096) return 0;
  if (trayvigil::CMainFrame* frame = trayvigil::StartTray(status::fuzzing::PrepareInput(data, size)))
    frame->DestroyWindow();
  platform::ClearMessageBoxLog();
  status::fuzzing::CheckKeptFiles();
  return 0;
}
