// Feeds arbitrary text to the resource script parser and compiles what it
// accepts; every table it builds must read back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/internal/resource_table.h"
#include "tools/rescomp/resource_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  rescomp::FileReader reader = [](const std::string& path, std::vector<std::uint8_t>& out, std::string&) {
    if (path.empty() || path.size() > 64) return false;
    out.assign(path.begin(), path.end());  // a file's contents: its own name
    if (path[0] == 'B') out.insert(out.begin(), {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0});
    return true;
  };
  auto result = rescomp::ParseResourceScript(text, "fuzz.rsc", reader);
  if (!result.script) {
    if (result.error.empty()) std::abort();
    return 0;
  }
  std::string error;
  auto table = rescomp::BuildResourceTable(*result.script, error);
  if (table && !platform::internal::ResourceTable::Parse(*table)) std::abort();
  return 0;
}
