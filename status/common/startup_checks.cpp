/*
 * Decides before start-up whether the status programs may run, shows the reason when asked, and
 * reads a model name from a printer's device ID. The checks combine the Windows version, a
 * machine-wide registry flag and the model's profile. Failed lookups mostly end in 0, so a missing
 * profile or library alone blocks nothing.
 */
#include "startup_checks.h"

#include <cstring>
#include <memory>

#include "common/asciicase/ascii_case.h"
#include "common/portlibrary/kl_api_loader.h"
#include "common/registry/registry.h"
#include "component_paths.h"
#include "owned_module.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "platform/resources.h"
#include "platform/system_info.h"
#include "profile.h"

namespace status {

namespace {

constexpr const char* kCommonKey = "software\\QUARN\\IVG3\\IVGCommon";
constexpr DWORD kProfilePathSize = 260;
constexpr const char kModelField[] = "MDL:";
// The field's name and at least three more bytes must fit before the end.
constexpr std::size_t kModelFieldSpan = 7;

}  // namespace

// The minor version is ignored, so Windows 2000 (5.0) and XP (5.1) both give 5.
int GetWindowsKind() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version)) return 0;
  if (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) return 1;
  if (version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion >= 3 && version.dwMajorVersion <= 5)
    return static_cast<int>(version.dwMajorVersion);
  return 0;
}

// profile_path is written only when a profile is found, so the caller must pass it in already
// emptied. The path is copied even if the registry flag has settled the answer.
int IsOsUnsupported(LPCSTR model, char* profile_path) {
  int unsupported = 0;
  {
    Registry common(HKEY_LOCAL_MACHINE, kCommonKey, FALSE, KEY_READ);
    if (common.IsOpen()) unsupported = common.GetDword("ERR_OSVERNOTSUPPORT", 0) != 0;
  }
  if (model == nullptr) return unsupported;
  std::string path;
  if (FindProfileIni(path, model) != 0) return unsupported;
  std::strncpy(profile_path, path.c_str(), kProfilePathSize - 1);
  profile_path[kProfilePathSize - 1] = '\0';
  // A missing WIN2000 entry reads as 1 and so does not block the model.
  if (!unsupported && GetWindowsKind() == 5)
    unsupported = GetPrivateProfileIntA(model, "WIN2000", 1, path.c_str()) == 0;
  return unsupported;
}

int ShowOsUnsupportedMessage(LPCSTR driver, LPCSTR model) {
  const std::string path = GetResDllPath(driver, model);
  if (path.empty()) return 0;
  OwnedModule library(LoadLibraryA(path.c_str()));
  if (!library) return 0;
  char text[512] = {};
  char caption[260] = {};
  LoadStringA(library.get(), 1227, text, sizeof text);
  LoadStringA(library.get(), 1100, caption, sizeof caption);
  // LoadStringA has copied both texts, so the library can go before the box opens.
  library.reset();
  if (text[0] == '\0' || caption[0] == '\0') return 0;
  MessageBoxA(nullptr, text, caption, MB_ICONWARNING | MB_OK);
  return 1;
}

// For "MDL:X1;" the length is 7, so only position 0 is tried; the value runs from 4 to 6 and out
// receives "X1".
int ExtractModelField(char* out, const char* device_id, std::size_t length) {
  if (length < kModelFieldSpan) return 0;
  for (std::size_t at = 0; at <= length - kModelFieldSpan; ++at) {
    if (!EqualNoCase(std::string_view(device_id + at, 4), kModelField)) continue;
    std::size_t from = at + 4;
    std::size_t to = from;
    while (to < length && device_id[to] != ';') ++to;
    std::memcpy(out, device_id + from, to - from);
    out[to - from] = '\0';
    return 1;
  }
  return 0;
}

int GetModelByDeviceId(LPCSTR printer, LPCSTR port, std::string& model) {
  if (printer == nullptr || port == nullptr || printer[0] == '\0' || port[0] == '\0') return 0;
  CKLApiLoader loader;
  if (!loader.IsReady() || loader.m_KLGetDeviceID == nullptr) return 0;
  DWORD size = 0;
  // The first call passes no buffer and must fail with KLER_BUFFERSIZE, which delivers the size
  // for the second.
  if (loader.m_KLGetDeviceID(1, printer, nullptr, &size) != KLER_BUFFERSIZE || size == 0) return 0;
  auto device_id = std::make_unique<char[]>(size);
  DWORD filled = size;
  int result = loader.m_KLGetDeviceID(1, printer, device_id.get(), &filled);
  if (result < 0) return 0;
  // The result is the length of the device ID; never read past the buffer.
  const std::size_t length = static_cast<DWORD>(result) < size ? static_cast<std::size_t>(result) : size;
  // One byte more than the device ID leaves room for the terminator even if the field fills the
  // rest. model stays unchanged unless a field is found.
  auto field = std::make_unique<char[]>(size + 1);
  if (!ExtractModelField(field.get(), device_id.get(), length)) return 0;
  model = field.get();
  return 1;
}

}  // namespace status
