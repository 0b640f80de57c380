/*
 * Grants an account rights on a path by rebuilding the path's DACL rather than editing it in
 * place. AddAccessRights reads the current list, stops early when there is no list or the account
 * already has enough, and otherwise builds a longer list with the new entry first and writes it
 * back. MakeEveryoneSid supplies an identifier that can be passed in, and FreeEveryoneSid releases
 * it afterwards. Each failing step logs the path and returns FALSE, and the path's security is
 * changed only by the last call.
 */
#include "fileops/access_rights.h"

#include <cstdlib>
#include <vector>

#include "logs/setup_log.h"
#include "platform/byte_order.h"
#include "platform/files.h"
#include "platform/security/acls.h"
#include "platform/security/file_security.h"
#include "platform/security/security_descriptors.h"
#include "platform/security/security_records.h"

namespace linkinstall {
namespace {

constexpr DWORD kFileSecurityBytes = 65556;
constexpr DWORD kStandardRights = 0x1F0000;
// An access-allowed entry is a 4-byte header, a 4-byte mask and then the SID, so the SID starts at
// offset 8.
constexpr DWORD kAceHeaderAndMaskBytes = 8;

}  // namespace

BOOL MakeEveryoneSid(PSID& sid, SetupLog& log) {
  // With one sub-authority the SID takes 12 bytes, 8 fixed and 4 for the single value. It comes
  // from the C heap, so it must go back through std::free and not FreeSid.
  sid = std::calloc(1, GetSidLengthRequired(1));
  if (!sid) {
    log.WriteError("GetSidSubAuthority() failed. Could not allocate memory.");
    return FALSE;
  }
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  InitializeSid(sid, &world, 1);
  *GetSidSubAuthority(sid, 0) = 0;
  log.Write("GetSidSubAuthority() succeed.");
  return TRUE;
}

void FreeEveryoneSid(PSID sid) { std::free(sid); }

BOOL AddAccessRights(const std::string& path, DWORD mask, PSID sid, SetupLog& log) {
  const auto fail = [&](const char* text) {
    log.WriteError(std::string(text) + path);
    return FALSE;
  };
  std::vector<unsigned char> old_descriptor(kFileSecurityBytes);
  DWORD needed = 0;
  if (!GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, old_descriptor.data(), kFileSecurityBytes,
                        &needed)) {
    return fail("Error in GetFileSecurity. ");
  }
  // The new descriptor holds only a pointer to the new list, so new_dacl_bytes has to stay alive
  // until SetFileSecurityA has returned.
  SECURITY_DESCRIPTOR new_descriptor = {};
  if (!InitializeSecurityDescriptor(&new_descriptor, SECURITY_DESCRIPTOR_REVISION)) {
    return fail("Error in InitializeSecurityDescriptor. ");
  }
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL old_dacl = nullptr;
  if (!GetSecurityDescriptorDacl(old_descriptor.data(), &present, &old_dacl, &defaulted)) {
    return fail("Error in GetSecurityDescriptorDacl. ");
  }
  // A descriptor without a DACL leaves the pointer at its initial null, and a null DACL already
  // grants everyone full access. Adding a list here would narrow access instead of widening it.
  if (!old_dacl) {
    log.Write("The file has no DACL so ACE doesn't need to be added. " + path);
    return TRUE;
  }
  ACL_SIZE_INFORMATION size = {};
  if (!GetAclInformation(old_dacl, &size, sizeof size, AclSizeInformation)) {
    return fail("Error in GetAclInformation. ");
  }
  // AclBytesInUse already counts the list's own header, so only one entry is added. With 28 bytes
  // in use and a 12-byte SID the result is 28 + 12 + 8 = 48.
  const DWORD new_length = size.AclBytesInUse + GetLengthSid(sid) + kAceHeaderAndMaskBytes;
  std::vector<unsigned char> new_dacl_bytes(new_length);
  auto* new_dacl = reinterpret_cast<PACL>(new_dacl_bytes.data());
  if (!InitializeAcl(new_dacl, new_length, ACL_REVISION)) return fail("Error in InitializeAcl. ");

  // A reinstall grants nothing twice: an entry that already allows what is
  // asked for is enough.
  const DWORD enough = mask == GENERIC_ALL ? kStandardRights : mask;
  for (DWORD index = 0; present && index < size.AceCount; ++index) {
    void* ace = nullptr;
    if (!GetAce(old_dacl, index, &ace)) return fail("Error in GetAce #1. ");
    // Entries are read by their bytes: a stored list may place one at any
    // offset, where a record read would be misaligned.
    auto* entry = static_cast<unsigned char*>(ace);
    if (entry[0] != ACCESS_ALLOWED_ACE_TYPE || !EqualSid(entry + kAceHeaderAndMaskBytes, sid)) continue;
    log.Write("Same SID is found. " + path);
    if ((platform::load_le32(entry + 4) & enough) == enough) {
      log.Write("ACE had enough permission. " + path);
      log.Write("AddAccessAllowedAce: No need to change DACL. " + path);
      return TRUE;
    }
    // The search goes on, because a later entry for the same SID may still be enough. If none is,
    // the weaker entry is kept and the new one is added before it.
    log.Write("ACE did not have enough permission. " + path);
  }
  // Added while the list is still empty, so it lands in front of the old entries.
  if (!AddAccessAllowedAce(new_dacl, ACL_REVISION, mask, sid)) return fail("Error in AddAccessAllowedAce");
  for (DWORD index = 0; present && index < size.AceCount; ++index) {
    void* ace = nullptr;
    if (!GetAce(old_dacl, index, &ace)) return fail("Error in GetAce #2. ");
    // MAXDWORD appends, which keeps the old entries in their order. The length comes from bytes 2
    // and 3 of the entry, its size field.
    if (!AddAce(new_dacl, ACL_REVISION, MAXDWORD, ace, platform::load_le16(static_cast<unsigned char*>(ace) + 2))) {
      return fail("Error in AddAce. ");
    }
  }
  if (!SetSecurityDescriptorDacl(&new_descriptor, TRUE, new_dacl, FALSE)) {
    return fail("Error in SetSecurityDescriptorDacl. ");
  }
  if (!SetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, &new_descriptor)) {
    return fail("Error in SetFileSecurity. ");
  }
  log.Write("AddAccessRights succeed." + path);
  return TRUE;
}

}  // namespace linkinstall
