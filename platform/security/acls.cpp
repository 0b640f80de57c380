/*
 * Builds and reads access-control lists in place, as raw little-endian bytes in the caller's
 * memory. A list is an 8-byte header (revision at 0, total size at 2, entry count at 4) followed
 * by packed entries, each with its type at 0 and its own size at 2. No offset to the end is
 * stored, so calls on an existing list first walk it through ValidAclBytesInUse, which both checks
 * it and finds where the entries stop. The later steps rely on that walk and index without further
 * checks. Changes are written only after every check has passed, so a failed call leaves the list
 * as it was.
 */
#include "platform/security/acls.h"

#include <cstring>

#include "platform/byte_order.h"
#include "platform/last_error.h"
#include "platform/security/security_support.h"
#include "platform/security/sids.h"

namespace platform::security {

std::optional<std::size_t> ValidAclBytesInUse(const BYTE* bytes, std::size_t available) {
  if (!bytes || available < sizeof(ACL)) return std::nullopt;
  if (bytes[0] < ACL_REVISION || bytes[0] > ACL_REVISION_DS) return std::nullopt;
  std::size_t size = load_le16(bytes + 2);
  std::size_t count = load_le16(bytes + 4);
  if (size < sizeof(ACL) || size > available) return std::nullopt;
  // offset never exceeds size in the loop, so size - offset cannot wrap below zero.
  std::size_t offset = sizeof(ACL);
  for (std::size_t i = 0; i < count; ++i) {
    if (size - offset < sizeof(ACE_HEADER)) return std::nullopt;
    std::size_t ace_size = load_le16(bytes + offset + 2);
    // The lower bound also guarantees progress: an entry of size 0 would leave offset where it is.
    if (ace_size < sizeof(ACE_HEADER) || ace_size > size - offset) return std::nullopt;
    BYTE type = bytes[offset];
    if (type == ACCESS_ALLOWED_ACE_TYPE || type == ACCESS_DENIED_ACE_TYPE) {
      // These two types hold the mask at 4 and the SID at 8. Other types are checked for size
      // only.
      if (ace_size < 8 || !ValidSidLength(bytes + offset + 8, ace_size - 8)) return std::nullopt;
    }
    offset += ace_size;
  }
  // For one entry with a 12-byte SID this is 8 + (8 + 12) = 28, however much larger the size field
  // is.
  return offset;
}

}  // namespace platform::security

using namespace platform::security;
using platform::Fail;

namespace {

BYTE* checked_acl(PACL acl, std::size_t& in_use) {
  auto* bytes = reinterpret_cast<BYTE*>(acl);
  if (!bytes) return nullptr;
  // A PACL comes without a length, so the list's own size field sets the bound, up to
  // kMaximumSecurityBlock.
  auto used = ValidAclBytesInUse(bytes, kMaximumSecurityBlock);
  if (!used) return nullptr;
  in_use = *used;
  return bytes;
}

// Needs a list that checked_acl accepted and an index no greater than its count. An index equal to
// the count gives the end of the used bytes: with two 20-byte entries, index 2 gives 48.
std::size_t entry_offset(const BYTE* acl, DWORD index) {
  std::size_t offset = sizeof(ACL);
  for (DWORD i = 0; i < index; ++i) offset += platform::load_le16(acl + offset + 2);
  return offset;
}

BOOL add_sid_entry(PACL acl, DWORD revision, BYTE type, DWORD mask, PSID sid) {
  if (FailWhenSecurityCallsMissing()) return FALSE;
  std::size_t in_use = 0;
  BYTE* bytes = checked_acl(acl, in_use);
  if (!bytes) return Fail(ERROR_INVALID_ACL);
  if (revision < ACL_REVISION || revision > ACL_REVISION_DS) return Fail(ERROR_UNKNOWN_REVISION);
  // A SID is 8 bytes plus 4 for each sub-authority, so this is the longest one possible.
  auto sid_length = ValidSidLength(static_cast<const BYTE*>(sid), 8 + 4 * SID_MAX_SUB_AUTHORITIES);
  if (!sid_length) return Fail(ERROR_INVALID_SID);
  std::size_t ace_size = 8 + *sid_length;
  // A list initialized with 48 bytes takes two 20-byte entries (8 + 20 + 20) and refuses a third.
  if (in_use + ace_size > platform::load_le16(bytes + 2)) return Fail(ERROR_ALLOTTED_SPACE_EXCEEDED);
  BYTE* ace = bytes + in_use;
  ace[0] = type;
  ace[1] = 0;
  platform::store_le16(ace + 2, static_cast<WORD>(ace_size));
  platform::store_le32(ace + 4, mask);
  std::memcpy(ace + 8, sid, *sid_length);
  // The 16-bit count cannot overflow, as a list of at most 65535 bytes runs out of room first.
  platform::store_le16(bytes + 4, static_cast<WORD>(platform::load_le16(bytes + 4) + 1));
  // The list's revision is only ever raised; adding with a lower one leaves it unchanged.
  if (bytes[0] < revision) bytes[0] = static_cast<BYTE>(revision);
  return TRUE;
}

}  // namespace

BOOL InitializeAcl(PACL acl, DWORD length, DWORD revision) {
  if (FailWhenSecurityCallsMissing()) return FALSE;
  if (!acl) return Fail(ERROR_INVALID_PARAMETER);
  if (length < sizeof(ACL)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  // The size field has 16 bits.
  if (length > 0xFFFF) return Fail(ERROR_INVALID_PARAMETER);
  if (revision < ACL_REVISION || revision > ACL_REVISION_DS) return Fail(ERROR_UNKNOWN_REVISION);
  auto* bytes = reinterpret_cast<BYTE*>(acl);
  // Clears the header alone. With a count of 0, the bytes after it are not read as entries, so
  // they may hold anything.
  std::memset(bytes, 0, sizeof(ACL));
  bytes[0] = static_cast<BYTE>(revision);
  platform::store_le16(bytes + 2, static_cast<WORD>(length));
  return TRUE;
}

BOOL IsValidAcl(PACL acl) {
  if (FailWhenSecurityCallsMissing()) return FALSE;
  std::size_t in_use = 0;
  return checked_acl(acl, in_use) ? TRUE : FALSE;
}

BOOL AddAccessAllowedAce(PACL acl, DWORD revision, DWORD mask, PSID sid) {
  return add_sid_entry(acl, revision, ACCESS_ALLOWED_ACE_TYPE, mask, sid);
}

BOOL AddAccessDeniedAce(PACL acl, DWORD revision, DWORD mask, PSID sid) {
  return add_sid_entry(acl, revision, ACCESS_DENIED_ACE_TYPE, mask, sid);
}

BOOL AddAce(PACL acl, DWORD revision, DWORD start_index, LPVOID ace_list, DWORD length) {
  if (FailWhenSecurityCallsMissing()) return FALSE;
  std::size_t in_use = 0;
  BYTE* bytes = checked_acl(acl, in_use);
  if (!bytes) return Fail(ERROR_INVALID_ACL);
  if (revision < ACL_REVISION || revision > ACL_REVISION_DS) return Fail(ERROR_UNKNOWN_REVISION);
  if (!ace_list || length > kMaximumSecurityBlock) return Fail(ERROR_INVALID_PARAMETER);
  // The new entries are checked as a list of their own before they are copied.
  const auto* list = static_cast<const BYTE*>(ace_list);
  std::size_t added = 0;
  DWORD added_count = 0;
  // A length of 0 skips the loop and the call succeeds without adding anything. Otherwise the
  // entries must fill length exactly; a tail too short for a header is refused.
  while (added < length) {
    if (length - added < sizeof(ACE_HEADER)) return Fail(ERROR_INVALID_PARAMETER);
    std::size_t ace_size = platform::load_le16(list + added + 2);
    if (ace_size < sizeof(ACE_HEADER) || ace_size > length - added) return Fail(ERROR_INVALID_PARAMETER);
    BYTE type = list[added];
    if ((type == ACCESS_ALLOWED_ACE_TYPE || type == ACCESS_DENIED_ACE_TYPE) &&
        (ace_size < 8 || !ValidSidLength(list + added + 8, ace_size - 8)))
      return Fail(ERROR_INVALID_PARAMETER);
    added += ace_size;
    ++added_count;
  }
  WORD count = platform::load_le16(bytes + 4);
  if (added_count + count > 0xFFFF) return Fail(ERROR_INVALID_PARAMETER);
  if (in_use + length > platform::load_le16(bytes + 2)) return Fail(ERROR_ALLOTTED_SPACE_EXCEEDED);
  // Any index past the end, MAXDWORD included, means append.
  DWORD index = start_index > count ? count : start_index;
  std::size_t at = entry_offset(bytes, index);
  // Opens a gap by shifting the tail, whose old and new places may overlap. Inserting 20 bytes at
  // index 1 of two 20-byte entries moves bytes 28 to 47 up to 48; the new entry then goes in at
  // 28.
  std::memmove(bytes + at + length, bytes + at, in_use - at);
  std::memmove(bytes + at, list, length);
  platform::store_le16(bytes + 4, static_cast<WORD>(count + added_count));
  return TRUE;
}

// The result points into the caller's list and is no copy. A later AddAce at or before this index
// shifts the entries, and the pointer then no longer marks the same one.
BOOL GetAce(PACL acl, DWORD index, LPVOID* ace) {
  if (FailWhenSecurityCallsMissing()) return FALSE;
  std::size_t in_use = 0;
  BYTE* bytes = checked_acl(acl, in_use);
  if (!bytes) return Fail(ERROR_INVALID_ACL);
  if (!ace || index >= platform::load_le16(bytes + 4)) return Fail(ERROR_INVALID_PARAMETER);
  *ace = bytes + entry_offset(bytes, index);
  return TRUE;
}

BOOL GetAclInformation(PACL acl, LPVOID information, DWORD length, ACL_INFORMATION_CLASS information_class) {
  if (FailWhenSecurityCallsMissing()) return FALSE;
  std::size_t in_use = 0;
  BYTE* bytes = checked_acl(acl, in_use);
  if (!bytes) return Fail(ERROR_INVALID_ACL);
  if (!information) return Fail(ERROR_INVALID_PARAMETER);
  if (information_class == AclRevisionInformation) {
    if (length < sizeof(ACL_REVISION_INFORMATION)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    static_cast<ACL_REVISION_INFORMATION*>(information)->AclRevision = bytes[0];
    return TRUE;
  }
  if (information_class == AclSizeInformation) {
    if (length < sizeof(ACL_SIZE_INFORMATION)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    auto* size = static_cast<ACL_SIZE_INFORMATION*>(information);
    size->AceCount = platform::load_le16(bytes + 4);
    size->AclBytesInUse = static_cast<DWORD>(in_use);
    // Cannot go below zero, as the check keeps in_use within the size. A 100-byte list with one
    // 20-byte entry has 28 bytes in use and 72 free.
    size->AclBytesFree = platform::load_le16(bytes + 2) - static_cast<DWORD>(in_use);
    return TRUE;
  }
  return Fail(ERROR_INVALID_PARAMETER);
}
