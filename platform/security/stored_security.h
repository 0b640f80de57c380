// Internal to the layer: the security an object keeps (a named object in its
// table slot, a file in the state folder): its owner and its DACL, copied out
// of the caller's descriptor after checking them, and the access check that
// decides whether a token may open the object.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "platform/security/sids.h"

namespace platform::security {

struct StoredSecurity {
  std::vector<BYTE> owner;  // a whole SID, or empty for none
  // A DACL that is absent or NULL grants everyone everything; a present one
  // holds a whole list (header and entries, sized to the bytes in use).
  bool has_dacl = false;
  std::vector<BYTE> dacl;

  bool operator==(const StoredSecurity&) const = default;
};

// The owner and DACL of a caller's descriptor, absolute or self-relative,
// after checking revision, sizes and counts (at most 64 KiB). nullopt with
// error ERROR_INVALID_SECURITY_DESCR (or the SID's or list's error) otherwise.
// dacl_given tells whether the descriptor carries a DACL at all.
std::optional<StoredSecurity> ReadCallerDescriptor(const void* descriptor, bool& dacl_given, DWORD& error);

// A DACL of GENERIC_ALL entries for each SID, in order.
std::vector<BYTE> FullAccessDacl(std::span<const SidBytes* const> sids);

// The stored form and its reader (outside input: a file of the state folder).
std::vector<BYTE> SerializeSecurity(const StoredSecurity& security);
std::optional<StoredSecurity> ParseSecurity(std::span<const BYTE> bytes);

// Writes a self-relative descriptor with the parts asked for; false and the
// size needed when size is too small.
bool WriteSelfRelative(const StoredSecurity& security, SECURITY_INFORMATION parts, void* buffer, DWORD size,
                       DWORD& needed);

// True when the DACL grants every right of desired (generic rights mapped) to
// one of the SIDs: allowed entries add rights, denied entries met first take
// them away. No DACL grants everything.
bool AccessGranted(const StoredSecurity& security, std::span<const SidBytes> token_sids, ACCESS_MASK desired,
                   const GENERIC_MAPPING& mapping);
// The same over a DACL held elsewhere (a whole list, already checked).
bool AccessGranted(bool has_dacl, std::span<const BYTE> dacl, std::span<const SidBytes> token_sids,
                   ACCESS_MASK desired, const GENERIC_MAPPING& mapping);

ACCESS_MASK MapGenericRights(ACCESS_MASK mask, const GENERIC_MAPPING& mapping);

}  // namespace platform::security
