// uictl shot: asks a window's thread to repaint its top-level window through
// the raster back end and moves the PNG it writes to the given path.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/last_error.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/ui/window_shot.h"

namespace {

// Moves a file, copying when the target lies on another file system.
bool move_file(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& code) {
  // A rename replaces an existing target in one step, so copying is only the fallback for a
  // cross-device error. After other failures the source stays where it was and code tells the
  // caller why.
  std::filesystem::rename(from, to, code);
  if (!code) return true;
  if (code != std::errc::cross_device_link) return false;
  code.clear();
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, code);
  // The removal gets its own error code, so its outcome cannot overwrite that of the copy, which
  // decides the result.
  std::error_code ignored;
  std::filesystem::remove(from, ignored);
  return !code;
}

}  // namespace

int uictl_shot(int argc, char** argv, HWND (*parse_window)(const char*)) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: uictl shot WINDOW out.png\n");
    return 2;
  }
  HWND window = parse_window(argv[2]);
  if (!window) return 2;
  std::filesystem::path out = std::filesystem::absolute(argv[3]);
  // The process id goes into the file name and travels as WPARAM, so two runs at once on one
  // window use different files.
  auto request = static_cast<DWORD>(getpid());
  auto shot = platform::ui::ShotPath(request, window);
  std::error_code ignored;
  // A file left by an earlier process with the same id must not pass for this picture.
  std::filesystem::remove(shot, ignored);
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutA(window, platform::ui::WM_INKHOST_SHOT, request, 0, SMTO_ABORTIFHUNG, 10000, &answer)) {
    DWORD error = GetLastError();
    std::fprintf(stderr, "uictl: %s cannot be asked for a picture: %s (error %u)\n", argv[2],
                 error == ERROR_TIMEOUT ? "it did not answer in 10 seconds"
                 : error == ERROR_INVALID_WINDOW_HANDLE ? "no such window"
                                                        : "the request failed",
                 static_cast<unsigned>(error));
    return 1;
  }
  // The answer starts at 0 and only 1 counts as a written picture; the message being handled is
  // not enough.
  if (answer != 1) {
    std::filesystem::remove(shot, ignored);
    std::fprintf(stderr, "uictl: the owner of %s could not draw or write its picture\n", argv[2]);
    return 1;
  }
  std::error_code code;
  if (!move_file(shot, out, code)) {
    std::filesystem::remove(shot, ignored);
    std::fprintf(stderr, "uictl: cannot write %s: %s\n", out.c_str(), code.message().c_str());
    return 1;
  }
  return 0;
}
