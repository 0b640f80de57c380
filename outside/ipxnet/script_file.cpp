#include "script_file.h"

#include <cstdint>
#include <vector>

#include "common/toolsupport/tool_files.h"

namespace ipxnet {
namespace {

// A script of the most entries the readers take, with long answers, stays well below this.
constexpr std::size_t kMaxScriptBytes = 16 << 20;

}  // namespace

bool ReadScriptFile(const std::string& path, std::string& text, std::string& error) {
  std::vector<std::uint8_t> bytes;
  std::string why;
  if (!toolsupport::ReadWholeFile(path, kMaxScriptBytes, bytes, why, /*empty_allowed=*/true)) {
    // The file's own words follow its name once: "cannot read 'PATH': why".
    const std::string named = "cannot read '" + path + "': ";
    if (why.rfind(named, 0) == 0) why.erase(0, named.size());
    error = "cannot read the script '" + path + "': " + why;
    return false;
  }
  text.assign(bytes.begin(), bytes.end());
  return true;
}

}  // namespace ipxnet
