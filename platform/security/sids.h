// Security identifiers: the calls that build, compare, measure and copy them,
// and the well-known identifiers the accounts and default descriptors use.
// On Windows 95 and 98 every call fails with ERROR_CALL_NOT_IMPLEMENTED.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/security/security_records.h"

// FALSE with ERROR_INVALID_PARAMETER for a count above 8 (the call's own limit).
BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD sub0, DWORD sub1, DWORD sub2,
                              DWORD sub3, DWORD sub4, DWORD sub5, DWORD sub6, DWORD sub7, PSID* sid);
// NULL; frees what AllocateAndInitializeSid gave.
PVOID FreeSid(PSID sid);
BOOL IsValidSid(PSID sid);
// FALSE (last error 0) when the two differ; FALSE with ERROR_INVALID_SID when one is invalid.
BOOL EqualSid(PSID first, PSID second);
// 0 for an invalid SID.
DWORD GetLengthSid(PSID sid);
DWORD GetSidLengthRequired(BYTE sub_authority_count);
BOOL InitializeSid(PSID sid, PSID_IDENTIFIER_AUTHORITY authority, BYTE count);
PDWORD GetSidSubAuthority(PSID sid, DWORD index);
BYTE* GetSidSubAuthorityCount(PSID sid);
PSID_IDENTIFIER_AUTHORITY GetSidIdentifierAuthority(PSID sid);
// FALSE with ERROR_INSUFFICIENT_BUFFER when the destination is smaller than the SID.
BOOL CopySid(DWORD destination_length, PSID destination, PSID source);

namespace platform::security {

using SidBytes = std::vector<BYTE>;

// The SID's length when bytes[0, available) begin with a whole valid SID.
std::optional<std::size_t> ValidSidLength(const BYTE* bytes, std::size_t available);
SidBytes MakeSid(const SID_IDENTIFIER_AUTHORITY& authority, std::initializer_list<DWORD> sub_authorities);
bool SidsEqual(const BYTE* first, const BYTE* second);  // both already valid
// "S-1-5-32-544".
std::string SidText(const BYTE* sid);

const SidBytes& WorldSid();           // S-1-1-0
const SidBytes& LocalSystemSid();     // S-1-5-18
const SidBytes& AdministratorsSid();  // S-1-5-32-544
const SidBytes& UsersSid();           // S-1-5-32-545
const SidBytes& InteractiveSid();     // S-1-5-4
const SidBytes& AuthenticatedUsersSid();  // S-1-5-11

}  // namespace platform::security
