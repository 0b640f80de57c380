/*
 * Builds and reads security descriptors in the caller's own memory. A caller starts with
 * InitializeSecurityDescriptor, since the Set calls refuse a descriptor whose revision is not yet
 * right, and then stores owner and DACL pointers that must stay alive as long as the descriptor is
 * used. The Get calls read both forms, following pointers in an absolute descriptor and turning
 * offsets into addresses in a self-relative one. The pointers they hand out lead to the caller's
 * data, not to copies.
 */
#include "platform/security/security_descriptors.h"

#include <cstring>

#include "platform/byte_order.h"
#include "platform/last_error.h"
#include "platform/security/security_support.h"
#include "platform/security/stored_security.h"

using namespace platform::security;
using platform::Fail;

namespace {

// An absolute descriptor the caller may change: revision 1 and not self-relative.
SECURITY_DESCRIPTOR* writable_descriptor(PSECURITY_DESCRIPTOR descriptor, DWORD& error) {
  auto* absolute = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
  error = ERROR_INVALID_SECURITY_DESCR;
  if (!absolute || absolute->Revision != SECURITY_DESCRIPTOR_REVISION) return nullptr;
  // A self-relative descriptor has 32-bit offsets where the absolute one has pointers, so storing
  // a pointer through this type would overwrite its other data.
  if (absolute->Control & SE_SELF_RELATIVE) return nullptr;
  return absolute;
}

}  // namespace

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) {
  if (FailWhenSecurityCallsMissing()) return FALSE;
  if (!descriptor) return Fail(ERROR_INVALID_PARAMETER);
  if (revision != SECURITY_DESCRIPTOR_REVISION) return Fail(ERROR_UNKNOWN_REVISION);
  auto* absolute = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
  *absolute = SECURITY_DESCRIPTOR{};
  // The other fields are zero by now: no control bits, so the descriptor is absolute, with no
  // owner and no DACL.
  absolute->Revision = SECURITY_DESCRIPTOR_REVISION;
  return TRUE;
}

BOOL IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor) {
  if (FailWhenSecurityCallsMissing()) return FALSE;
  bool dacl_given = false;
  DWORD error = 0;
  // The parts read are dropped and only the outcome counts; the error tells a bad owner, ACL or
  // descriptor apart.
  if (!ReadCallerDescriptor(descriptor, dacl_given, error)) return Fail(error);
  return TRUE;
}

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl, BOOL defaulted) {
  if (FailWhenSecurityCallsMissing()) return FALSE;
  DWORD error = 0;
  SECURITY_DESCRIPTOR* absolute = writable_descriptor(descriptor, error);
  if (!absolute) return Fail(error);
  // Both bits and the pointer are cleared first, so present FALSE removes an earlier DACL and
  // ignores dacl and defaulted.
  absolute->Control &= static_cast<WORD>(~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
  absolute->Dacl = nullptr;
  if (present) {
    absolute->Control |= SE_DACL_PRESENT;
    absolute->Dacl = dacl;
    if (defaulted) absolute->Control |= SE_DACL_DEFAULTED;
  }
  return TRUE;
}

BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, LPBOOL present, PACL* dacl, LPBOOL defaulted) {
  if (FailWhenSecurityCallsMissing()) return FALSE;
  if (!present || !dacl || !defaulted) return Fail(ERROR_INVALID_PARAMETER);
  auto* bytes = static_cast<BYTE*>(descriptor);
  if (!bytes || bytes[0] != SECURITY_DESCRIPTOR_REVISION) return Fail(ERROR_INVALID_SECURITY_DESCR);
  // Revision and Control lie at offsets 0 and 2 in both forms, so they can be read before the form
  // is known.
  WORD control = platform::load_le16(bytes + 2);
  *present = (control & SE_DACL_PRESENT) ? TRUE : FALSE;
  *defaulted = (control & SE_DACL_DEFAULTED) ? TRUE : FALSE;
  *dacl = nullptr;
  if (!*present) return TRUE;
  if (control & SE_SELF_RELATIVE) {
    DWORD offset = platform::load_le32(bytes + 16);
    // An offset must lie past the 20-byte header and below 65536: 12 is refused, 20 accepted.
    // Offset 0 is a NULL DACL and leaves *dacl null with *present TRUE.
    if (offset && (offset < sizeof(SECURITY_DESCRIPTOR_RELATIVE) || offset >= kMaximumSecurityBlock))
      return Fail(ERROR_INVALID_SECURITY_DESCR);
    if (offset) *dacl = reinterpret_cast<PACL>(bytes + offset);
  } else {
    *dacl = static_cast<SECURITY_DESCRIPTOR*>(descriptor)->Dacl;
  }
  return TRUE;
}

BOOL SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID owner, BOOL defaulted) {
  if (FailWhenSecurityCallsMissing()) return FALSE;
  DWORD error = 0;
  SECURITY_DESCRIPTOR* absolute = writable_descriptor(descriptor, error);
  if (!absolute) return Fail(error);
  absolute->Owner = owner;
  absolute->Control &= static_cast<WORD>(~SE_OWNER_DEFAULTED);
  if (defaulted) absolute->Control |= SE_OWNER_DEFAULTED;
  return TRUE;
}

BOOL GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID* owner, LPBOOL defaulted) {
  if (FailWhenSecurityCallsMissing()) return FALSE;
  if (!owner || !defaulted) return Fail(ERROR_INVALID_PARAMETER);
  auto* bytes = static_cast<BYTE*>(descriptor);
  if (!bytes || bytes[0] != SECURITY_DESCRIPTOR_REVISION) return Fail(ERROR_INVALID_SECURITY_DESCR);
  WORD control = platform::load_le16(bytes + 2);
  *defaulted = (control & SE_OWNER_DEFAULTED) ? TRUE : FALSE;
  *owner = nullptr;
  if (control & SE_SELF_RELATIVE) {
    // The owner's offset is at byte 4; 0 means no owner, which is a success with *owner null.
    DWORD offset = platform::load_le32(bytes + 4);
    if (offset && (offset < sizeof(SECURITY_DESCRIPTOR_RELATIVE) || offset >= kMaximumSecurityBlock))
      return Fail(ERROR_INVALID_SECURITY_DESCR);
    if (offset) *owner = bytes + offset;
  } else {
    *owner = static_cast<SECURITY_DESCRIPTOR*>(descriptor)->Owner;
  }
  return TRUE;
}
