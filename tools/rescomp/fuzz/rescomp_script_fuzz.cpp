// Feeds arbitrary text to the resource script parser and compiles what it
// accepts; every table it builds must read back, and every dialog template
// it writes from a dialog statement must read back through the dialog reader.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/internal/resource_table.h"
#include "platform/ui/dialog_template.h"
#include "tools/rescomp/resource_script.h"

namespace {

// The script's line of that number (from 1), as the parser counts lines.
std::string_view LineOf(std::string_view text, int number) {
  std::size_t start = 0;
  for (int line = 1; line < number && start <= text.size(); ++line) {
    const std::size_t end = text.find('\n', start);
    start = end == std::string_view::npos ? text.size() + 1 : end + 1;
  }
  if (start > text.size()) return {};
  return text.substr(start, text.find('\n', start) - start);
}

bool IsDialogStatement(std::string_view line) {
  const std::size_t word = line.find_first_not_of(" \t\r");
  if (word == std::string_view::npos || line.substr(word, 6) != "dialog") return false;
  return word + 6 == line.size() || std::string_view(" \t\r\"").find(line[word + 6]) != std::string_view::npos;
}

}  // namespace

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
  // Only the templates of dialog statements are written by the compiler; a
  // "resource 5 ..." statement stores whatever bytes the script gives.
  std::set<std::tuple<std::uint16_t, std::string, std::uint16_t>> written;
  for (const auto& resource : result.script->resources) {
    if (resource.type == rescomp::ResourceKey{5, {}} && IsDialogStatement(LineOf(text, resource.line)))
      written.emplace(resource.name.id, resource.name.name, resource.language);
  }
  for (const auto& resource : parsed->resources()) {
    if (resource.type_id != 5 || !written.count({resource.name_id, std::string(resource.name), resource.language}))
      continue;
    if (!platform::ui::ReadDialogTemplate(resource.data, 1252) && !platform::ui::ReadDialogTemplate(resource.data, 932))
      std::abort();
  }
  return 0;
}
