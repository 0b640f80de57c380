// rescomp: compiles a resource script into a C++ source that holds the
// module's resource table.
//   rescomp SCRIPT OUTPUT.cpp [--depfile FILE]
#include <filesystem>
#include <string>
#include <vector>

#include "platform/internal/resource_table.h"
#include "tools/rescomp/resource_script.h"
#include "common/toolsupport/messages.h"
#include "common/toolsupport/tool_files.h"

namespace {

// Turns one script into one generated C++ source in a single pass. Main reads the script, parses
// it with a reader callback that loads the files it names, builds the binary table, writes it out
// as source text, and last writes the optional dependency list. The callback also collects the
// paths for that list, so the list is complete only once parsing is done. Each failing step ends
// the run through fail, and later steps are skipped.
constexpr const char* kTool = "rescomp";
// A script is text; anything near this size is not one.
constexpr std::size_t kMaximumScriptSize = 16u << 20;
// Longer messages (a word of a binary file taken for a statement) are cut.
constexpr std::size_t kMaximumMessageSize = 300;

// Make's escaping of a file name in a dependency list.
std::string depfile_name(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

int fail(std::string message) {
  if (message.size() > kMaximumMessageSize) message = message.substr(0, kMaximumMessageSize) + "...";
  return toolsupport::Fail(kTool, message);
}

bool write_text(const std::string& path, const std::string& text, std::string& error) {
  return toolsupport::WriteWholeFile(path, text.data(), text.size(), error);
}

}  // namespace

constexpr const char* kUsage = "rescomp SCRIPT OUTPUT.cpp [--depfile FILE]";

static int Main(int argc, char** argv) {
  if (toolsupport::AsksForHelp(argc, argv)) return toolsupport::Help(kUsage);
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string depfile;
  if (args.size() == 4 && args[2] == "--depfile") {
    depfile = args[3];
    args.resize(2);
  }
  // After the resize an empty FILE looks like no option at all, so argc tells the two apart and
  // --depfile "" gets the usage text.
  if (args.size() != 2 || args[0].empty() || args[1].empty() || (argc == 5 && depfile.empty()))
    return toolsupport::Usage(kUsage);
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path script_path = fs::absolute(args[0], ec);
  if (ec) return fail("cannot read '" + args[0] + "': " + ec.message());
  std::vector<std::uint8_t> script_bytes;
  std::string error;
  if (!toolsupport::ReadWholeFile(script_path.string(), kMaximumScriptSize, script_bytes, error)) return fail(error);

  std::vector<std::string> dependencies{script_path.string()};
  // Names resolve against the script's directory, not the working directory; an absolute name
  // replaces it.
  rescomp::FileReader reader = [&](const std::string& name, std::vector<std::uint8_t>& contents, std::string& reason) {
    fs::path path = script_path.parent_path() / name;
    dependencies.push_back(path.string());
    return toolsupport::ReadWholeFile(path.string(), platform::internal::kMaximumResourceTableSize, contents, reason,
                                      true);
  };
  auto parsed = rescomp::ParseResourceScript(std::string(script_bytes.begin(), script_bytes.end()),
                                             script_path.string(), reader);
  if (!parsed.script) return fail(parsed.error);
  auto table = rescomp::BuildResourceTable(*parsed.script, error);
  // Parse errors already carry script name and line, but table errors do not, so the path is added
  // here.
  if (!table) return fail(script_path.string() + ": " + error);
  // Only the file name goes into the generated header comment, so the output does not vary with
  // the script's directory.
  if (!write_text(args[1], rescomp::GenerateTableSource(*table, script_path.filename().string()), error))
    return fail(error);
  if (!depfile.empty()) {
    std::string text = depfile_name(args[1]) + ":";
    for (const auto& dependency : dependencies) text += " " + depfile_name(dependency);
    if (!write_text(depfile, text + "\n", error)) return fail(error);
  }
  return 0;
}

int main(int argc, char** argv) {
  return toolsupport::RunTool(kTool, [&] { return Main(argc, argv); });
}
