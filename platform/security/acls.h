// Access-control lists: building them entry by entry, reading entries back,
// and the check that a caller's list is whole before anything walks it.
#pragma once

#include <cstddef>
#include <optional>

#include "platform/security/security_records.h"

// FALSE with ERROR_INSUFFICIENT_BUFFER below 8 bytes, ERROR_INVALID_PARAMETER above 65535,
// ERROR_UNKNOWN_REVISION for a revision other than 2 to 4.
BOOL InitializeAcl(PACL acl, DWORD length, DWORD revision);
BOOL IsValidAcl(PACL acl);
// Appends an entry; ERROR_ALLOTTED_SPACE_EXCEEDED when it does not fit in the list's size.
BOOL AddAccessAllowedAce(PACL acl, DWORD revision, DWORD access_mask, PSID sid);
BOOL AddAccessDeniedAce(PACL acl, DWORD revision, DWORD access_mask, PSID sid);
// Inserts the entries of ace_list (length bytes) before entry start_index (MAXDWORD: at the end).
BOOL AddAce(PACL acl, DWORD revision, DWORD start_index, LPVOID ace_list, DWORD length);
// The address of entry index inside the list.
BOOL GetAce(PACL acl, DWORD index, LPVOID* ace);
BOOL GetAclInformation(PACL acl, LPVOID information, DWORD length, ACL_INFORMATION_CLASS information_class);

namespace platform::security {

// The bytes in use (header and entries) when bytes[0, available) begin with a
// whole list: revision 2 to 4, size within available, every entry inside the
// size, allowed and denied entries carrying a whole SID.
std::optional<std::size_t> ValidAclBytesInUse(const BYTE* bytes, std::size_t available);

}  // namespace platform::security
