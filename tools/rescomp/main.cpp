// rescomp: compiles a resource script into a C++ source that holds the
// module's resource table.
//   rescomp SCRIPT OUTPUT.cpp [--depfile FILE]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/rescomp/resource_script.h"

namespace {

bool read_bytes(const std::filesystem::path& path, std::vector<std::uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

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

int fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string depfile;
  if (args.size() == 4 && args[2] == "--depfile") {
    depfile = args[3];
    args.resize(2);
  }
  if (args.size() != 2) return fail("usage: rescomp SCRIPT OUTPUT.cpp [--depfile FILE]");
  namespace fs = std::filesystem;
  fs::path script_path = fs::absolute(args[0]);
  std::vector<std::uint8_t> script_bytes;
  if (!read_bytes(script_path, script_bytes)) return fail("rescomp: cannot read " + script_path.string());

  std::vector<std::string> dependencies{script_path.string()};
  rescomp::FileReader reader = [&](const std::string& name, std::vector<std::uint8_t>& contents) {
    fs::path path = script_path.parent_path() / name;
    dependencies.push_back(path.string());
    return read_bytes(path, contents);
  };
  auto parsed = rescomp::ParseResourceScript(std::string(script_bytes.begin(), script_bytes.end()),
                                             script_path.string(), reader);
  if (!parsed.script) return fail(parsed.error);
  std::string error;
  auto table = rescomp::BuildResourceTable(*parsed.script, error);
  if (!table) return fail(script_path.string() + ": " + error);
  if (!write_text(args[1], rescomp::GenerateTableSource(*table, script_path.filename().string())))
    return fail("rescomp: cannot write " + args[1]);
  if (!depfile.empty()) {
    std::string text = depfile_name(args[1]) + ":";
    for (const auto& dependency : dependencies) text += " " + depfile_name(dependency);
    if (!write_text(depfile, text + "\n")) return fail("rescomp: cannot write " + depfile);
  }
  return 0;
}
