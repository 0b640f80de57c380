// What a confirmed preferences dialog does with the printer's Run value, on
// any Run data: with the icon switched on or off (the input's first byte),
// it stays in the sandbox and deletes nothing but a Q_S*.TMP of the system
// folder.
#include <cstddef>
#include <cstdint>

#include "platform/message_box.h"
#include "prefs/tray_autostart.h"
#include "program_sandbox.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool prepared = (status::fuzzing::PrepareSandbox(), true);
  (void)prepared;
  if (size < 1 || size > 4096) return 0;
  // The rest of the input: the text after its first NUL is the Run value's data.
  status::fuzzing::PrepareInput(data + 1, size - 1);
  const vigilprefs::TrayPrinter target{"Desk Jet", "LPT1:", "Model-S"};
  const bool icon_enabled = (data[0] & 1) != 0;
  vigilprefs::UpdateTrayAutostart(target, icon_enabled);
  vigilprefs::StartTrayVigilFor(target, icon_enabled);
  platform::ClearMessageBoxLog();
  status::fuzzing::CheckKeptFiles();
  return 0;
}
