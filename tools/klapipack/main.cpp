// klapipack: writes a setup package of the bidirectional stack into the
// machine root (INKHOST_ROOT), for tests and demos.
//   klapipack write DIR [--version V] [--components NAME=0|1,...] [--size TARGET SYSTEM]
//        [--modules FOLDER] [--broken KIND]
//        DIR is a Windows path ("C:\KLSETUP"); the modules come from FOLDER
//        (default: INKHOST_MODULE_DIR, else the modules folder beside this
//        tool's); KIND is one of first-letter second-letter third-letter
//        missing-file size-abc size-empty size-long long-key-list
//   klapipack touch DIR FILE --newer|--older
//        FILE (relative to DIR) one day after or before the package time
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/toolsupport/machine_root_check.h"
#include "common/toolsupport/messages.h"
#include "klapipack.h"

namespace {

constexpr const char* kTool = "klapipack";
constexpr const char* kUsage =
    "klapipack write DIR [--version V] [--components NAME=0|1,...] [--size TARGET SYSTEM]\n"
    "                 [--modules FOLDER] [--broken KIND]\n"
    "       klapipack touch DIR FILE --newer|--older";

std::filesystem::path DefaultModules() {
  if (const char* dir = std::getenv("INKHOST_MODULE_DIR"); dir && *dir) return dir;
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return self.parent_path().parent_path() / "modules";
}

// "NAME=0|1,..." into the package's selection.
bool SetComponents(std::string_view list, klapipack::Package& package, std::string& error) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view item = list.substr(start, end - start);
    const size_t equals = item.find('=');
    if (equals == std::string_view::npos || equals == 0 ||
        (item.substr(equals + 1) != "0" && item.substr(equals + 1) != "1")) {
      error = "--components takes NAME=0|1,..., not '" + std::string(item) + "'";
      return false;
    }
    klapipack::SetComponent(package, std::string(item.substr(0, equals)), std::string(item.substr(equals + 1)));
    start = end + 1;
  }
  return true;
}

bool ParseBroken(std::string_view kind, klapipack::Broken& broken) {
  using klapipack::Broken;
  if (kind == "first-letter") broken = Broken::kFirstLetter;
  else if (kind == "second-letter") broken = Broken::kSecondLetter;
  else if (kind == "third-letter") broken = Broken::kThirdLetter;
  else if (kind == "missing-file") broken = Broken::kMissingFile;
  else if (kind == "size-abc") broken = Broken::kSizeNotNumber;
  else if (kind == "size-empty") broken = Broken::kSizeEmpty;
  else if (kind == "size-long") broken = Broken::kSizeTooLong;
  else if (kind == "long-key-list") broken = Broken::kLongKeyList;
  else return false;
  return true;
}

int Write(int argc, char** argv) {
  if (argc < 3 || argv[2][0] == '-') return toolsupport::Usage(kUsage);
  const std::string directory = argv[2];
  klapipack::Package package = klapipack::DefaultPackage();
  std::filesystem::path modules = DefaultModules();
  std::string error;
  for (int i = 3; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (i + 1 >= argc) return toolsupport::Fail(kTool, std::string(option) + " needs a value");
    const std::string value = argv[++i];
    if (option == "--version") {
      package.version = value;
    } else if (option == "--components") {
      if (!SetComponents(value, package, error)) return toolsupport::Fail(kTool, error);
    } else if (option == "--size") {
      if (i + 1 >= argc) return toolsupport::Fail(kTool, "--size needs TARGET and SYSTEM");
      package.size = std::make_pair(value, std::string(argv[++i]));
    } else if (option == "--modules") {
      if (value.empty()) return toolsupport::Fail(kTool, "--modules needs a folder");
      modules = value;
    } else if (option == "--broken") {
      if (!ParseBroken(value, package.broken)) return toolsupport::Fail(kTool, "unknown --broken kind '" + value + "'");
    } else {
      return toolsupport::Fail(kTool, "unknown option '" + std::string(option) + "'");
    }
  }
  if (!klapipack::WritePackage(directory, package, modules, error)) return toolsupport::Fail(kTool, error);
  return 0;
}

int Touch(int argc, char** argv) {
  if (argc != 5) return toolsupport::Usage(kUsage);
  const std::string_view when = argv[4];
  if (when != "--newer" && when != "--older") return toolsupport::Usage(kUsage);
  std::string error;
  if (!klapipack::TouchPackageFile(argv[2], argv[3], when == "--newer", error)) return toolsupport::Fail(kTool, error);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (toolsupport::AsksForHelp(argc, argv)) return toolsupport::Help(kUsage);
  return toolsupport::RunTool(kTool, [&] {
    if (argc < 2) return toolsupport::Usage(kUsage);
    const std::string_view command = argv[1];
    if (command != "write" && command != "touch") return toolsupport::Usage(kUsage);
    // Both work in a drive folder of the machine: write lays a package out
    // there, touch changes one.
    if (!toolsupport::MachineRootServes(kTool, toolsupport::kNeedsMachine)) return 1;
    return command == "write" ? Write(argc, argv) : Touch(argc, argv);
  });
}
