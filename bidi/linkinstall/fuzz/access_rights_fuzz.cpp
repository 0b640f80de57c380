// AddAccessRights over arbitrary DACL bytes on a file: the first four bytes
// choose the mask, the rest is the DACL. A DACL the platform takes must come
// back either unchanged or with one allowed entry for the identifier in front
// of the old entries, byte for byte; a failure changes nothing; and a second
// grant of the same rights (other than GENERIC_ALL) adds nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fileops/access_rights.h"
#include "internal/owned_handle.h"
#include "logs/setup_log.h"
#include "platform/directories.h"
#include "platform/files.h"
#include "platform/security/acls.h"
#include "platform/security/file_security.h"
#include "platform/security/security_descriptors.h"
#include "platform/security/security_records.h"

namespace {

// The file's DACL bytes in use; empty when the file has none or it cannot be read.
std::vector<unsigned char> DaclOf(const std::string& path) {
  std::vector<unsigned char> descriptor(70000);
  DWORD needed = 0;
  if (!GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(),
                        static_cast<DWORD>(descriptor.size()), &needed))
    return {};
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor.data(), &present, &dacl, &defaulted) || !present || !dacl) return {};
  ACL_SIZE_INFORMATION size = {};
  if (!GetAclInformation(dacl, &size, sizeof size, AclSizeInformation)) __builtin_trap();
  const auto* bytes = reinterpret_cast<const unsigned char*>(dacl);
  return {bytes, bytes + size.AclBytesInUse};
}

DWORD LoadLe16(const unsigned char* bytes) { return bytes[0] | (bytes[1] << 8); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace linkinstall;
  if (size < 4 + sizeof(ACL)) return 0;
  static const std::string path = [] {
    char buffer[MAX_PATH + 1] = {};
    GetTempPathA(sizeof buffer, buffer);
    std::string file = std::string(buffer) + "granted.dll";
    OwnedHandle handle(CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                   nullptr));
    if (!handle.valid()) __builtin_trap();
    return file;
  }();
  static SetupLog log;
  static PSID everyone = [] {
    PSID sid = nullptr;
    if (!MakeEveryoneSid(sid, log)) __builtin_trap();
    return sid;
  }();

  DWORD mask = 0;
  std::memcpy(&mask, data, 4);
  // Most runs ask for what the installer asks for; the rest for any mask.
  if ((mask & 3) == 0) mask = GENERIC_ALL;
  else if ((mask & 3) == 1) mask = GENERIC_READ | GENERIC_EXECUTE;
  // A caller's DACL is read for as many bytes as its header says: the buffer
  // holds the largest size a header can give, zeros behind the input.
  if (size - 4 > 0xFFFF) return 0;
  std::vector<std::uint64_t> aligned(0x10000 / 8);
  std::memcpy(aligned.data(), data + 4, size - 4);
  SECURITY_DESCRIPTOR descriptor = {};
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<PACL>(aligned.data()), FALSE);
  if (!SetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, &descriptor)) return 0;  // not a DACL

  const std::vector<unsigned char> before = DaclOf(path);
  if (before.empty()) __builtin_trap();
  const BOOL granted = AddAccessRights(path, mask, everyone, log);
  const std::vector<unsigned char> after = DaclOf(path);
  if (after == before) return 0;
  if (!granted) __builtin_trap();  // a failure changed the DACL
  // One allowed entry for everyone with the mask, then the old entries.
  const DWORD sid_length = GetLengthSid(everyone);
  const size_t entry = 8 + sid_length;
  if (after.size() != before.size() + entry) __builtin_trap();
  if (LoadLe16(after.data() + 4) != LoadLe16(before.data() + 4) + 1) __builtin_trap();
  if (after[8] != ACCESS_ALLOWED_ACE_TYPE || LoadLe16(after.data() + 10) != entry) __builtin_trap();
  DWORD granted_mask = 0;
  std::memcpy(&granted_mask, after.data() + 12, 4);
  if (granted_mask != mask || std::memcmp(after.data() + 16, everyone, sid_length) != 0) __builtin_trap();
  if (std::memcmp(after.data() + 8 + entry, before.data() + 8, before.size() - 8) != 0) __builtin_trap();
  if (mask != GENERIC_ALL) {
    if (!AddAccessRights(path, mask, everyone, log) || DaclOf(path) != after) __builtin_trap();
  }
  return 0;
}
