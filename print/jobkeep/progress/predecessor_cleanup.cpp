/*
 * Clears up what an earlier run left behind for a printer port. It looks through the temporary
 * folder for parameter files, deletes those naming the same output, and collects their printer and
 * output pairs. Each distinct pair is then created and destroyed as a channel through
 * progchan.dll. The paths of the deleted files are returned, even if that library cannot be
 * loaded.
 */
#include "progress/predecessor_cleanup.h"

#include <algorithm>
#include <utility>

#include "bindings/ordinal_library.h"
#include "journal/file_handle.h"
#include "journal/find_scope.h"
#include "platform/directories.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/find_files.h"

namespace jobkeep {
namespace {

constexpr DWORD kTempFolderSize = 261;
// A parameter file is three short lines; anything longer is not one.
constexpr DWORD kMaxParameterBytes = 3 * 300;

using ChannelCreateEntry = DWORD (*)(LPCSTR, LPCSTR, DWORD, DWORD);
using ChannelDestroyEntry = BOOL (*)(DWORD);


// Lets port names match with or without the colon: "LPT1:" and "LPT1" both become "LPT1".
std::string WithoutColon(std::string name) {
  if (!name.empty() && name.back() == ':') name.pop_back();
  return name;
}

// The quoted value of a line "/X "value"", or false.
bool QuotedValue(const std::string& line, char key, std::string* value) {
  // Five characters is the shortest valid line, /P "" with an empty value. Without that minimum
  // the opening quote could also pass as the closing one.
  if (line.size() < 5 || line[0] != '/' || line[1] != key || line[2] != ' ' || line[3] != '"' || line.back() != '"') {
    return false;
  }
  *value = line.substr(4, line.size() - 5);
  return value->find('"') == std::string::npos;
}

bool ReadSmallFile(const std::string& path, std::string* text) {
  FileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  // One byte more than the limit, so a file that is too long shows itself by filling it: 901 bytes
  // read is over 900.
  std::string buffer(kMaxParameterBytes + 1, '\0');
  DWORD total = 0;
  DWORD got = 0;
  while (total < buffer.size() &&
         ReadFile(file.get(), buffer.data() + total, static_cast<DWORD>(buffer.size() - total), &got, nullptr) &&
         got != 0) {
    total += got;
  }
  if (total > kMaxParameterBytes) return false;
  buffer.resize(total);
  *text = std::move(buffer);
  return true;
}

}  // namespace

// Accepts exactly three lines in the order P, O, J, each ended by CR LF, the last included. The
// job value must be well formed but is not kept. On false the parameters may be partly filled.
bool ParseProgressParameters(const std::string& text, ProgressParameters* parameters) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) return false;
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  std::string job;
  return lines.size() == 3 && QuotedValue(lines[0], 'P', &parameters->printer) &&
         QuotedValue(lines[1], 'O', &parameters->output) && QuotedValue(lines[2], 'J', &job);
}

std::vector<std::string> ClearDeadPredecessor(const std::string& printer, const std::string& port) {
  // The caller's own pair is handled even when no file is found, with the port as given and with a
  // colon added.
  std::vector<std::pair<std::string, std::string>> channels{{printer, port}, {printer, port + ":"}};
  std::vector<std::string> deleted;
  char folder[kTempFolderSize] = {};
  const DWORD length = GetTempPathA(sizeof folder, folder);
  // GetTempPathA returns 0 on failure and the size it needs when the buffer is too small; either
  // way the search is skipped.
  if (length != 0 && length < sizeof folder) {
    const std::string mask = std::string(folder) + "QN*.TMP";
    WIN32_FIND_DATAA data{};
    FindScope find(mask.c_str(), &data);
    if (find.found()) {
      do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::string path = std::string(folder) + data.cFileName;
        std::string text;
        ProgressParameters parameters;
        if (!ReadSmallFile(path, &text) || !ParseProgressParameters(text, &parameters)) continue;
        if (WithoutColon(parameters.output) != WithoutColon(port)) continue;
        // Added before the deletion, so the channel is handled even if the file cannot be removed.
        channels.emplace_back(parameters.printer, parameters.output);
        if (DeleteFileA(path.c_str())) deleted.push_back(path);
      } while (FindNextFileA(find.get(), &data));
    }
  }
  OrdinalLibrary library;
  if (!library.Load("progchan.dll", {{1, true}, {2, true}})) return deleted;
  // Sorting brings equal pairs together, as std::unique removes only neighbours; several files may
  // name the same pair.
  std::sort(channels.begin(), channels.end());
  channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
  for (const auto& [channel_printer, output] : channels) {
    // One channel per printer and output: creating finds the dead one, and
    // destroying it ends the jobs announced on it.
    const DWORD channel = library.Entry<ChannelCreateEntry>(0)(channel_printer.c_str(), output.c_str(), 1, 0);
    if (channel != 0) library.Entry<ChannelDestroyEntry>(1)(channel);
  }
  return deleted;
}

}  // namespace jobkeep
