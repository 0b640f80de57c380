/*
 * Builds a chain of security records in which the attributes point to a descriptor, the descriptor
 * to an access list, and the list holds one entry for everyone. The links are addresses inside
 * this object and its buffers, so those must not move once built.
 */
#include "record/everyone_attributes.h"

#include "logs/setup_log.h"
#include "platform/files.h"
#include "platform/security/acls.h"
#include "platform/security/security_descriptors.h"
#include "platform/security/sids.h"

namespace linkinstall {

BOOL EveryoneAttributes::CreateWorldSid(SetupLog& log) {
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID allocated = nullptr;
  if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &allocated)) {
    log.WriteError("Failed in AllocateAndInitializeSid().");
    return FALSE;
  }
  const DWORD length = GetLengthSid(allocated);
  // The SID is copied into a buffer this object owns, so the system's allocation can be freed at
  // once.
  sid_.assign(length, 0);
  const BOOL copied = length != 0 && CopySid(length, sid_.data(), allocated);
  FreeSid(allocated);
  if (!copied) {
    log.WriteError("Failed in CopySid.");
    sid_.clear();
    return FALSE;
  }
  return TRUE;
}

BOOL EveryoneAttributes::Build(SetupLog& log) {
  if (built_) return TRUE;
  if (!CreateWorldSid(log)) {
    log.WriteError("Failed in CreateWorldSid().");
    return FALSE;
  }
  // The 16 bytes are the 8-byte list header plus the entry's header and access mask; with the
  // 12-byte SID for everyone the list takes 28.
  acl_.assign(sid_.size() + 16, 0);
  auto* acl = reinterpret_cast<PACL>(acl_.data());
  if (!InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION)) {
    log.WriteError("Failed in InitializeAcl().");
    return FALSE;
  }
  if (!AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid_.data())) {
    log.WriteError("Failed in AddAccessAllowedAce(), m_psidEveryone.");
    return FALSE;
  }
  if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION)) {
    log.WriteError("Failed in InitializeSecurityDescriptor().");
    return FALSE;
  }
  if (!SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE)) {
    log.WriteError("Failed in SetSecurityDescriptorDacl().");
    return FALSE;
  }
  attributes_ = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
  // Set last, so a failed build leaves Get returning null and a later call starts over.
  built_ = TRUE;
  return TRUE;
}

}  // namespace linkinstall
