/*
 * Builds, checks, compares and prints SIDs as plain bytes: an 8-byte header of revision, count and
 * authority, then 4 bytes for each sub-authority. ValidSidLength is the one test of a SID's shape,
 * and the public calls that need a whole SID reach it through checked_sid. Inside the layer SIDs
 * are vectors made by MakeSid, with the well-known ones built at first use and shared. A caller
 * makes its own either in one step with AllocateAndInitializeSid, or with InitializeSid and then
 * GetSidSubAuthority for each value.
 */
#include "platform/security/sids.h"

#include <cstdlib>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/last_error.h"
#include "platform/security/security_support.h"

namespace platform::security {

std::optional<std::size_t> ValidSidLength(const BYTE* bytes, std::size_t available) {
  // The count may be read only once the full 8-byte header is known to be there.
  if (!bytes || available < 8) return std::nullopt;
  if (bytes[0] != SID_REVISION || bytes[1] > SID_MAX_SUB_AUTHORITIES) return std::nullopt;
  // The count alone fixes the length; S-1-5-32-544 has two sub-authorities and so 16 bytes.
  std::size_t length = 8 + 4 * std::size_t{bytes[1]};
  if (length > available) return std::nullopt;
  return length;
}

SidBytes MakeSid(const SID_IDENTIFIER_AUTHORITY& authority, std::initializer_list<DWORD> sub_authorities) {
  SidBytes sid(8 + 4 * sub_authorities.size());
  sid[0] = SID_REVISION;
  sid[1] = static_cast<BYTE>(sub_authorities.size());
  std::memcpy(&sid[2], authority.Value, 6);
  std::size_t offset = 8;
  for (DWORD value : sub_authorities) {
    // Written through store_le32 because the stored order is little-endian, which load_le32 in
    // SidText expects.
    store_le32(&sid[offset], value);
    offset += 4;
  }
  return sid;
}

bool SidsEqual(const BYTE* first, const BYTE* second) {
  std::size_t length = 8 + 4 * std::size_t{first[1]};
  // The counts are compared first, so memcmp runs only when the length holds for both SIDs.
  return first[1] == second[1] && std::memcmp(first, second, length) == 0;
}

std::string SidText(const BYTE* sid) {
  std::uint64_t authority = 0;
  // The authority is big-endian: the bytes 0 0 0 0 0 5 shift up to 5.
  for (int i = 2; i < 8; ++i) authority = (authority << 8) | sid[i];
  std::string text = "S-" + std::to_string(sid[0]) + "-" + std::to_string(authority);
  for (std::size_t i = 0; i < sid[1]; ++i) text += "-" + std::to_string(load_le32(sid + 8 + 4 * i));
  return text;
}

// The well-known SIDs are never freed: threads still running while the process
// exits (a despooler publishing progress) may read them after static destruction.
const SidBytes& WorldSid() {
  // The static is a reference, so no destructor is registered for the vector, and its
  // initialisation runs once even when threads race to it.
  static const SidBytes& sid = *new SidBytes(MakeSid(SECURITY_WORLD_SID_AUTHORITY, {SECURITY_WORLD_RID}));
  return sid;
}
const SidBytes& LocalSystemSid() {
  static const SidBytes& sid = *new SidBytes(MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_LOCAL_SYSTEM_RID}));
  return sid;
}
const SidBytes& AdministratorsSid() {
  static const SidBytes& sid = *new SidBytes(MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}));
  return sid;
}
const SidBytes& UsersSid() {
  static const SidBytes& sid = *new SidBytes(MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}));
  return sid;
}
const SidBytes& InteractiveSid() {
  static const SidBytes& sid = *new SidBytes(MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_INTERACTIVE_RID}));
  return sid;
}
const SidBytes& AuthenticatedUsersSid() {
  static const SidBytes& sid = *new SidBytes(MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_AUTHENTICATED_USER_RID}));
  return sid;
}

}  // namespace platform::security

using namespace platform::security;

namespace {

// A caller's SID: valid when its header and sub-authorities are.
const BYTE* checked_sid(PSID sid) {
  auto bytes = static_cast<const BYTE*>(sid);
  // The pointer brings no length, so the room of the largest SID, 68 bytes, is assumed; the
  // revision and count then decide.
  if (!bytes || !ValidSidLength(bytes, 8 + 4 * SID_MAX_SUB_AUTHORITIES)) return nullptr;
  return bytes;
}

}  // namespace

BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD sub0, DWORD sub1, DWORD sub2,
                              DWORD sub3, DWORD sub4, DWORD sub5, DWORD sub6, DWORD sub7, PSID* sid) {
  if (FailWhenSecurityCallsMissing()) return FALSE;
  // Eight is the number of sub-authority parameters, below the 15 a SID may hold; values beyond
  // count are ignored.
  if (!authority || !sid || count > 8) return platform::Fail(ERROR_INVALID_PARAMETER);
  const DWORD values[8] = {sub0, sub1, sub2, sub3, sub4, sub5, sub6, sub7};
  // The caller owns this block and gives it back through FreeSid, so calloc here and free there
  // must stay a pair.
  auto* bytes = static_cast<BYTE*>(std::calloc(1, GetSidLengthRequired(count)));
  if (!bytes) return platform::Fail(ERROR_NOT_ENOUGH_MEMORY);
  bytes[0] = SID_REVISION;
  bytes[1] = count;
  std::memcpy(bytes + 2, authority->Value, 6);
  for (BYTE i = 0; i < count; ++i) platform::store_le32(bytes + 8 + 4 * i, values[i]);
  *sid = bytes;
  return TRUE;
}

PVOID FreeSid(PSID sid) {
  std::free(sid);
  return nullptr;
}

BOOL IsValidSid(PSID sid) {
  if (FailWhenSecurityCallsMissing()) return FALSE;
  return checked_sid(sid) ? TRUE : FALSE;
}

BOOL EqualSid(PSID first, PSID second) {
  if (FailWhenSecurityCallsMissing()) return FALSE;
  const BYTE* a = checked_sid(first);
  const BYTE* b = checked_sid(second);
  if (!a || !b) return platform::Fail(ERROR_INVALID_SID);
  // FALSE has two meanings here; a last error of 0 marks two valid SIDs that differ.
  SetLastError(ERROR_SUCCESS);
  return SidsEqual(a, b) ? TRUE : FALSE;
}

DWORD GetLengthSid(PSID sid) {
  if (FailWhenSecurityCallsMissing()) return 0;
  const BYTE* bytes = checked_sid(sid);
  if (!bytes) {
    SetLastError(ERROR_INVALID_SID);
    return 0;
  }
  return 8 + 4 * DWORD{bytes[1]};
}

// Needs no SID and checks no Windows version: count 2 gives 16.
DWORD GetSidLengthRequired(BYTE count) { return 8 + 4 * DWORD{count}; }

BOOL InitializeSid(PSID sid, PSID_IDENTIFIER_AUTHORITY authority, BYTE count) {
  if (FailWhenSecurityCallsMissing()) return FALSE;
  if (!sid || !authority) return platform::Fail(ERROR_INVALID_PARAMETER);
  if (count > SID_MAX_SUB_AUTHORITIES) return platform::Fail(ERROR_INVALID_SID);
  auto* bytes = static_cast<BYTE*>(sid);
  bytes[0] = SID_REVISION;
  // Only the 8-byte header is written. The buffer needs GetSidLengthRequired(count) bytes, and the
  // caller fills the sub-authorities through GetSidSubAuthority, which relies on this count.
  bytes[1] = count;
  std::memcpy(bytes + 2, authority->Value, 6);
  return TRUE;
}

PDWORD GetSidSubAuthority(PSID sid, DWORD index) {
  if (FailWhenSecurityCallsMissing()) return nullptr;
  auto* bytes = static_cast<BYTE*>(sid);
  if (!bytes || bytes[1] > SID_MAX_SUB_AUTHORITIES || index >= bytes[1]) {
    SetLastError(ERROR_INVALID_SID);
    return nullptr;
  }
  // Points into the caller's SID, so the value can be read or set in place; index 1 is at byte 12.
  return reinterpret_cast<PDWORD>(bytes + 8 + 4 * index);
}

BYTE* GetSidSubAuthorityCount(PSID sid) {
  if (FailWhenSecurityCallsMissing()) return nullptr;
  if (!sid) {
    SetLastError(ERROR_INVALID_SID);
    return nullptr;
  }
  return static_cast<BYTE*>(sid) + 1;
}

PSID_IDENTIFIER_AUTHORITY GetSidIdentifierAuthority(PSID sid) {
  if (FailWhenSecurityCallsMissing()) return nullptr;
  if (!sid) {
    SetLastError(ERROR_INVALID_SID);
    return nullptr;
  }
  return reinterpret_cast<PSID_IDENTIFIER_AUTHORITY>(static_cast<BYTE*>(sid) + 2);
}

BOOL CopySid(DWORD destination_length, PSID destination, PSID source) {
  if (FailWhenSecurityCallsMissing()) return FALSE;
  const BYTE* bytes = checked_sid(source);
  if (!bytes || !destination) return platform::Fail(ERROR_INVALID_SID);
  DWORD length = 8 + 4 * DWORD{bytes[1]};
  // The source's own length counts, so a larger destination is accepted and its remaining bytes
  // stay untouched.
  if (destination_length < length) return platform::Fail(ERROR_INSUFFICIENT_BUFFER);
  // memmove allows the two buffers to overlap.
  std::memmove(destination, bytes, length);
  return TRUE;
}
