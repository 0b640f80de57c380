// Feeds arbitrary text to the resource script parser and compiles what it
// accepts; every table it builds must read back, and every dialog template
// it writes must read back through the dialog reader.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/internal/resource_table.h"
#include "platform/ui/dialog_template.h"
#include "tools/rescomp/resource_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  rescomp::FileReader reader = [](const std::string& path, std::vector<std::uint8_t>& out, std::string&) {
    if (path.empty() || path.size() > 64) return false;
    out.assign(path.begin(), path.end());  // a file's contents: its own name
    if (path[0] == 'B') out.insert(out.begin(), {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0});
    // 'I' and 'C': an icon or cursor file of one image (the name, behind a 40-byte header size).
    if (path[0] == 'I' || path[0] == 'C') {
      std::uint8_t size = static_cast<std::uint8_t>(out.size() + 4);
      out.insert(out.begin(), {40, 0, 0, 0});
      out.insert(out.begin(), {0, 0, static_cast<std::uint8_t>(path[0] == 'I' ? 1 : 2), 0, 1, 0, 16, 16, 0, 0, 1, 0, 4,
                               0, size, 0, 0, 0, 22, 0, 0, 0});
    }
    return true;
  };
  auto result = rescomp::ParseResourceScript(text, "fuzz.rsc", reader);
  if (!result.script) {
    if (result.error.empty()) std::abort();
    return 0;
  }
  std::string error;
  auto table = rescomp::BuildResourceTable(*result.script, error);
  if (!table) return 0;
  auto parsed = platform::internal::ResourceTable::Parse(*table);
  if (!parsed) std::abort();
  for (const auto& resource : parsed->resources()) {
    if (resource.type_id == 5 && !platform::ui::ReadDialogTemplate(resource.data, 1252) &&
        !platform::ui::ReadDialogTemplate(resource.data, 932))
      std::abort();
  }
  return 0;
}
