// propfix: writes the print-properties library's fixtures and dumps
// print-properties files.
//   propfix model <folder>          sample MODEL.dat, MODEL.cfg, USER.ucf and USER.wat
//   propfix bitmap <file> <w> <h>   a 1-bit BMP picture
//   propfix dump <Windows path>     device mode and replay options of a print-properties file
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "propfix.h"
#include "propkit.h"
#include "props_dump.h"
#include "common/toolsupport/arguments.h"
#include "common/toolsupport/machine_root_check.h"
#include "common/toolsupport/messages.h"
#include "common/toolsupport/tool_files.h"

namespace {

constexpr const char* kTool = "propfix";

bool Write(const std::filesystem::path& path, const propfix::Bytes& bytes, std::string& error) {
  return toolsupport::WriteWholeFile(path.string(), bytes.data(), bytes.size(), error);
}

constexpr const char* kUsage = "propfix model <folder> | bitmap <file> <width> <height> | dump <print-properties file>";

int Usage() { return toolsupport::Usage(kUsage); }

int Model(const std::string& folder_name) {
  std::error_code ec;
  const std::filesystem::path folder = folder_name;
  if (!std::filesystem::is_directory(folder, ec))
    return toolsupport::Fail(kTool, "cannot write the model files into '" + folder_name + "': " +
                                        (std::filesystem::exists(folder, ec) ? "it is not a folder" : "no such folder"));
  const auto model = propfix::SampleModel();
  std::string error;
  const bool ok = Write(folder / "MODEL.dat", model.Dat(), error) && Write(folder / "MODEL.cfg", model.Cfg(), error) &&
                  Write(folder / "USER.ucf", model.Ucf(), error) && Write(folder / "USER.wat", propfix::WatFile({}), error);
  return ok ? 0 : toolsupport::Fail(kTool, error);
}

int Bitmap(const std::string& file, const std::string& width_word, const std::string& height_word) {
  std::string error;
  auto width = toolsupport::ParseNumber(width_word, "width", {1, 10000}, error);
  if (!width) return toolsupport::Fail(kTool, error);
  auto height = toolsupport::ParseNumber(height_word, "height", {1, 10000}, error);
  if (!height) return toolsupport::Fail(kTool, error);
  if (!Write(file, propfix::Bitmap(static_cast<int>(*width), static_cast<int>(*height)), error))
    return toolsupport::Fail(kTool, error);
  return 0;
}

int Dump(const std::string& path) {
  // A missing file and a file of another kind are different mistakes.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return toolsupport::Fail(kTool, "cannot read '" + path + "': " + toolsupport::ErrorWords(GetLastError()));
  if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    return toolsupport::Fail(kTool, "'" + path + "' is a folder, not a print-properties file");
  HGLOBAL handle = CreatePrintProperties(path.c_str());
  if (!handle)
    return toolsupport::Fail(kTool, "'" + path + "' is not a print-properties file (no valid header and device mode)");
  std::fputs(propfix::DumpPrintProperties(handle).c_str(), stdout);
  ReleasePrintProperties(handle);
  return 0;
}

}  // namespace

static int Main(int argc, char** argv) {
  if (toolsupport::AsksForHelp(argc, argv)) return toolsupport::Help(kUsage);
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  // model and bitmap write host files only and use no machine; dump reads a file in the machine root.
  if (command == "model" && argc == 3) return Model(argv[2]);
  if (command == "bitmap" && argc == 5) return Bitmap(argv[2], argv[3], argv[4]);
  if (command == "dump" && argc == 3)
    return toolsupport::MachineRootServes(kTool, toolsupport::kNeedsMachine) ? Dump(argv[2]) : 1;
  return Usage();
}

int main(int argc, char** argv) {
  return toolsupport::RunTool(kTool, [&] { return Main(argc, argv); });
}
