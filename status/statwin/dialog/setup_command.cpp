/*
 * Builds the setup program's command line, refusing driver names that could break out of their
 * quotes.
 */
#include "dialog/setup_command.h"

#include <cstdio>

namespace statwin {

std::optional<std::string> BuildSetupCommandLine(const std::string& install_dir, const std::string& driver,
                                                 std::uint32_t window, std::uint32_t message) {
  for (unsigned char c : driver)
    if (c == '"' || c < 0x20 || c == 0x7F) return std::nullopt;
  std::string program = install_dir + "\\linkinstall.exe";
  if (program.find(' ') != std::string::npos) program = "\"" + program + "\"";
  char target[32];
  // Window 0x1A2B and message 1224 give "00001A2B;000004C8", 17 characters, well within the
  // buffer.
  std::snprintf(target, sizeof target, "%08X;%08X", window, message);
  return program + " /Act=Ch /AN=\"" + driver + "\" /Ret=WM:" + target + " /KLP=A:On";
}

}  // namespace statwin
