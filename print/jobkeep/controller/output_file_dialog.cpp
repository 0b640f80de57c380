/*
 * Wraps the Windows save dialog as a chooser that the controller can call, with its texts taken
 * from the resources or from built-in English.
 */
#include "controller/output_file_dialog.h"

#include <string>

#include "platform/resources.h"
#include "platform/ui/dialogs.h"

namespace jobkeep {

namespace {

// Hide the read-only box, ask before overwriting, short names, Explorer style.
constexpr DWORD kOutputFileDialogFlags = 0xC0006;
constexpr DWORD kOutputPathSize = 260;

std::string ResourceString(HMODULE resources, UINT id, const char* english) {
  char text[256] = {};
  if (resources != nullptr && LoadStringA(resources, id, text, sizeof text) > 0) return text;
  return english;
}

bool AskOutputFileByDialog(HMODULE resources, std::string* path) {
  std::string filter = ResourceString(resources, kOutputFileFilterString, "Print file") + "|*.prn||";
  for (char& c : filter) {
    // The dialog wants null-separated pairs ended by an empty string, so "Print file|*.prn||"
    // becomes two texts and a double null.
    if (c == '|') c = '\0';
  }
  const std::string title = ResourceString(resources, kOutputFileTitleString, "Output to file");
  char file[kOutputPathSize] = {};
  OPENFILENAMEA request{};
  request.lStructSize = sizeof request;
  request.lpstrFilter = filter.c_str();
  request.nFilterIndex = 1;
  request.lpstrFile = file;
  request.nMaxFile = sizeof file;
  request.lpstrTitle = title.c_str();
  request.Flags = kOutputFileDialogFlags;
  // A cancelled or failed dialog leaves the caller's path as it was.
  if (!GetSaveFileNameA(&request)) return false;
  *path = file;
  return true;
}

}  // namespace

OutputFileChooser SaveDialogOutputFileChooser(HMODULE resources) {
  // The module handle is captured by value, so it must stay loaded while the chooser is in use.
  return [resources](std::string* path) { return AskOutputFileByDialog(resources, path); };
}

}  // namespace jobkeep
