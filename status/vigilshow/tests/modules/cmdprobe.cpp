// A program for the status programs' tests that stands in for the one they
// start: it appends its command line to state/cmdprobe.log and, when it was
// given "/F "name"", the parameter file's lines (in the temporary folder)
// joined by "|", then deletes that file as the real programs do.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/directories.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/path_mapping.h"
#include "platform/processes.h"

int main() {
  const std::string command = GetCommandLineA();
  char self[260] = {};
  GetModuleFileNameA(nullptr, self, sizeof self);
  std::string line = "cmd: " + command + "\n";
  // Which program ran, when a test needs to tell two apart.
  if (std::getenv("CMDPROBE_SELF")) line += "self: " + std::string(self) + "\n";
  const auto option = command.find("/F \"");
  if (option != std::string::npos) {
    const auto end = command.find('"', option + 4);
    const std::string name = command.substr(option + 4, end == std::string::npos ? std::string::npos : end - option - 4);
    char temp[260] = {};
    GetTempPathA(sizeof temp, temp);
    if (auto path = platform::HostPathFromWindowsPath(std::string(temp) + name, false)) {
      std::ifstream in(*path, std::ios::binary);
      std::string text(std::istreambuf_iterator<char>(in), {});
      std::string joined;
      for (char c : text) {
        if (c == '\r') continue;
        joined += c == '\n' ? '|' : c;
      }
      line += "file: " + joined + "\n";
      in.close();
      std::filesystem::remove(*path);
    }
  }
  const std::string log = (platform::StateFolder() / "cmdprobe.log").string();
  if (FILE* out = std::fopen(log.c_str(), "a")) {
    std::fputs(line.c_str(), out);
    std::fclose(out);
  }
  return 0;
}
