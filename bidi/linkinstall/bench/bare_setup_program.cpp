// The whole-run benchmark's baseline: a program that starts on the platform,
// makes the calls of a "/Act=Ch /KLP=A:NC /Agt=NC" run that are not the
// installer's own work (the OS version query and the run's registry calls, on
// the same keys with the same values, the keys created with the same
// everyone-access attributes) and posts a word to the window that
// "/Ret=WM:hhhhhhhh;mmm" names, then ends.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/change_run_registry_calls.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/security/acls.h"
#include "platform/security/security_descriptors.h"
#include "platform/security/sids.h"
#include "platform/system_info.h"
#include "platform/ui/messages.h"
#include "platform/ui/ui_types.h"

namespace {

using linkinstall::bench::RegistryCall;

// Security attributes that give everyone all access, as the run creates its keys with.
class EveryoneAttributes {
 public:
  bool Build() {
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID allocated = nullptr;
    if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &allocated)) return false;
    sid_.assign(GetLengthSid(allocated), 0);
    const BOOL copied = CopySid(static_cast<DWORD>(sid_.size()), sid_.data(), allocated);
    FreeSid(allocated);
    if (!copied) return false;
    acl_.assign(sid_.size() + 16, 0);
    auto* acl = reinterpret_cast<PACL>(acl_.data());
    if (!InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid_.data()) ||
        !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE))
      return false;
    attributes_ = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
    return true;
  }
  const SECURITY_ATTRIBUTES* Get() const { return &attributes_; }

 private:
  std::vector<BYTE> sid_;
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

std::string Lower(const char* text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower;
}

// Replays the calls; the handles open on a key are kept by its name, the
// latest one used.
void ReplayRegistryCalls(const SECURITY_ATTRIBUTES* everyone) {
  std::map<std::string, std::vector<HKEY>> open;
  for (const RegistryCall& call : linkinstall::bench::kChangeRunRegistryCalls) {
    std::vector<HKEY>& handles = open[Lower(call.key)];
    HKEY handle = handles.empty() ? nullptr : handles.back();
    char buffer[256];
    DWORD size = sizeof buffer;
    switch (call.kind) {
      case linkinstall::bench::kOpen:
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, call.key, 0, call.access, &handle) == ERROR_SUCCESS)
          handles.push_back(handle);
        break;
      case linkinstall::bench::kCreate: {
        DWORD disposition = 0;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, call.key, 0, nullptr, REG_OPTION_NON_VOLATILE, call.access, everyone,
                            &handle, &disposition) == ERROR_SUCCESS)
          handles.push_back(handle);
        break;
      }
      case linkinstall::bench::kClose:
        if (handle) {
          RegCloseKey(handle);
          handles.pop_back();
        }
        break;
      case linkinstall::bench::kQuery:
        RegQueryValueExA(handle, call.name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
        break;
      case linkinstall::bench::kEnumValue:
        RegEnumValueA(handle, call.number, buffer, &size, nullptr, nullptr, nullptr, nullptr);
        break;
      case linkinstall::bench::kEnumKey:
        RegEnumKeyExA(handle, call.number, buffer, &size, nullptr, nullptr, nullptr, nullptr);
        break;
      case linkinstall::bench::kSet:
        if (call.type == REG_SZ) {
          RegSetValueExA(handle, call.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(call.text),
                         static_cast<DWORD>(std::strlen(call.text) + 1));
        } else {
          const BYTE bytes[4] = {static_cast<BYTE>(call.number), static_cast<BYTE>(call.number >> 8),
                                 static_cast<BYTE>(call.number >> 16), static_cast<BYTE>(call.number >> 24)};
          RegSetValueExA(handle, call.name, 0, REG_DWORD, bytes, sizeof bytes);
        }
        break;
      case linkinstall::bench::kDeleteKey:
        RegDeleteKeyA(handle, call.name);
        break;
    }
  }
  for (auto& [key, handles] : open) {
    for (HKEY handle : handles) RegCloseKey(handle);
  }
}

}  // namespace

int main() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version)) return 1;
  const char* ret = std::strstr(GetCommandLineA(), "/Ret=WM:");
  unsigned window = 0;
  unsigned message = 0;
  if (ret == nullptr || std::sscanf(ret, "/Ret=WM:%8x;%x", &window, &message) != 2) return 1;
  EveryoneAttributes everyone;
  if (!everyone.Build()) return 1;
  ReplayRegistryCalls(everyone.Get());
  return PostMessageA(platform::ui::WindowHandle(window), message, 0, 0x1F) ? 0 : 1;
}
