// Internal to the layer: the DACL a named kernel object keeps and the check
// of each Create* that meets an existing name and each Open*.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "platform/records.h"
#include "platform/security/security_records.h"
#include "platform/sync_state.h"

namespace platform::security {

// The most DACL bytes a named object keeps.
constexpr std::size_t kNamedObjectDaclCapacity = 2048;

struct ObjectDacl {
  bool has_dacl = false;  // false: every access for everyone (a NULL DACL, or Windows 95 and 98)
  std::vector<BYTE> dacl;
};

// The DACL of a new object: the one of the caller's descriptor, a NULL DACL
// when the descriptor says so, and otherwise the default (the creator, SYSTEM
// and Administrators with full access). False with the error for a descriptor
// that is not whole or a DACL larger than a named object keeps.
bool DaclForNewObject(const SECURITY_ATTRIBUTES* attributes, ObjectDacl& dacl, DWORD& error);

// Whether this process may open an object of this kind with its DACL for the
// access (0: the kind's full access, as Create* of an existing name asks).
bool MayOpenObject(bool has_dacl, std::span<const BYTE> dacl, SyncKind kind, ACCESS_MASK desired);

}  // namespace platform::security
