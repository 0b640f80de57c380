// Stand-in for the model's utility library "modelutil.DLL": its entry
// WndInkReplacement logs its five arguments, one line per call, to
// state/modelutil.log.
#include <fstream>
#include <string>

#include "platform/exports.h"
#include "platform/machine_root.h"

extern "C" int WndInkReplacement(const char* printer, const char* driver, const char* port, const char* model,
                                 int ink_kind) {
  auto text = [](const char* value) { return value != nullptr ? std::string(value) : std::string("(null)"); };
  std::ofstream(platform::StateFolder() / "modelutil.log", std::ios::app)
      << "WndInkReplacement printer=\"" << text(printer) << "\" driver=\"" << text(driver) << "\" port=\""
      << text(port) << "\" model=\"" << text(model) << "\" ink=" << ink_kind << "\n";
  return 0;
}

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(1, WndInkReplacement));
