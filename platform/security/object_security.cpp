/*
 * Decides which DACL a named kernel object gets and whether a later open may have the access it
 * asks for. DaclForNewObject prefers the DACL of the caller's descriptor and otherwise builds one
 * from the process token; MayOpenObject runs such stored bytes through AccessGranted with the
 * token's SIDs. Generic rights in them become concrete bits only at that check, through the
 * mapping rights_of picks for the object's kind.
 */
#include "platform/security/object_security.h"

#include "platform/access_tokens.h"
#include "platform/security/security_support.h"
#include "platform/security/stored_security.h"
#include "platform/suspension.h"

namespace platform::security {
namespace {

// Rights of the object kinds (mutant, event, semaphore and section).
constexpr DWORD kQueryState = 0x0001;
constexpr DWORD kModifyState = 0x0002;
constexpr DWORD kSectionMapWrite = 0x0002;
constexpr DWORD kSectionMapRead = 0x0004;
constexpr DWORD kSectionMapExecute = 0x0008;
constexpr DWORD kSectionAllAccess = 0x000F001F;
constexpr DWORD kSynchronize = 0x00100000;
constexpr DWORD kKindAllAccess = 0x001F0003;
constexpr DWORD kMutexAllAccess = 0x001F0001;

struct KindRights {
  GENERIC_MAPPING mapping;
  ACCESS_MASK all;
};

// Mutexes and mappings have their own sets; the other kinds share the default one, whose full
// access 0x001F0003 includes kModifyState.
KindRights rights_of(SyncKind kind) {
  switch (kind) {
    case SyncKind::kMutex:
      return {{STANDARD_RIGHTS_READ | kQueryState, STANDARD_RIGHTS_WRITE, STANDARD_RIGHTS_EXECUTE | kSynchronize,
               kMutexAllAccess},
              kMutexAllAccess};
    case SyncKind::kMapping:
      return {{STANDARD_RIGHTS_READ | kQueryState | kSectionMapRead, STANDARD_RIGHTS_WRITE | kSectionMapWrite,
               STANDARD_RIGHTS_EXECUTE | kSectionMapExecute, kSectionAllAccess},
              kSectionAllAccess};
    default:
      return {{STANDARD_RIGHTS_READ | kQueryState, STANDARD_RIGHTS_WRITE | kModifyState,
               STANDARD_RIGHTS_EXECUTE | kSynchronize, kKindAllAccess},
              kKindAllAccess};
  }
}

}  // namespace

bool DaclForNewObject(const SECURITY_ATTRIBUTES* attributes, ObjectDacl& out, DWORD& error) {
  // The machine's settings and the token are read under locks of the layer.
  DeferSuspension defer;
  // Clearing first matters for the early return below: has_dacl stays false, and MayOpenObject
  // then lets the open through.
  out = ObjectDacl{};
  if (SecurityCallsMissing()) return true;
  bool dacl_given = false;
  if (attributes && attributes->lpSecurityDescriptor) {
    auto security = ReadCallerDescriptor(attributes->lpSecurityDescriptor, dacl_given, error);
    if (!security) return false;
    // A descriptor without SE_DACL_PRESENT falls through to the default DACL; a present NULL DACL
    // ends here with has_dacl false.
    if (dacl_given) {
      if (security->dacl.size() > kNamedObjectDaclCapacity) {
        error = ERROR_NOT_ENOUGH_QUOTA;
        return false;
      }
      out.has_dacl = security->has_dacl;
      out.dacl = std::move(security->dacl);
      return true;
    }
  }
  const SidBytes* sids[] = {&ProcessToken().user, &LocalSystemSid(), &AdministratorsSid()};
  out.has_dacl = true;
  out.dacl = FullAccessDacl(sids);
  return true;
}

bool MayOpenObject(bool has_dacl, std::span<const BYTE> dacl, SyncKind kind, ACCESS_MASK desired) {
  // Objects made on Windows 95 and 98 keep no DACL, so nothing there is checked.
  if (!has_dacl) return true;
  KindRights rights = rights_of(kind);
  // With desired 0 on a mutex, 0x001F0001 is checked, and a GENERIC_ALL entry maps to that same
  // value.
  return AccessGranted(true, dacl, ProcessToken().all_sids, desired ? desired : rights.all, rights.mapping);
}

}  // namespace platform::security
