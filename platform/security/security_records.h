// Security identifiers, access-control lists and security descriptors.
//
// SIDs, ACL headers and ACEs are byte-exact: callers walk and copy them as
// bytes. A descriptor built by InitializeSecurityDescriptor is absolute, with
// pointer-sized fields (SECURITY_DESCRIPTOR_MIN_LENGTH is its size); one that
// GetFileSecurityA returns is self-relative (SE_SELF_RELATIVE, 32-bit offsets
// from its start), so it stays valid wherever the caller's buffer is copied.
#pragma once

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/records.h"

// ---- Security identifiers (byte-exact) ----
struct SID_IDENTIFIER_AUTHORITY {
  // Most significant byte first, unlike the little-endian sub-authorities: {0, 0, 0, 0, 0, 5} is
  // authority 5.
  BYTE Value[6];
};
using PSID_IDENTIFIER_AUTHORITY = SID_IDENTIFIER_AUTHORITY*;
struct SID {
  BYTE Revision;
  BYTE SubAuthorityCount;
  SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
  // The first of SubAuthorityCount values; the rest follow directly in memory. A SID is therefore
  // 8 + 4 * count bytes long, not sizeof(SID): 16 for two sub-authorities.
  DWORD SubAuthority[1];
};
using PSID = void*;
static_assert(sizeof(SID_IDENTIFIER_AUTHORITY) == 6 && sizeof(SID) == 12);

constexpr BYTE SID_REVISION = 1;
// Bounds a SID at 8 + 4 * 15 = 68 bytes.
constexpr BYTE SID_MAX_SUB_AUTHORITIES = 15;
constexpr SID_IDENTIFIER_AUTHORITY SECURITY_NULL_SID_AUTHORITY = {{0, 0, 0, 0, 0, 0}};
constexpr SID_IDENTIFIER_AUTHORITY SECURITY_WORLD_SID_AUTHORITY = {{0, 0, 0, 0, 0, 1}};
constexpr SID_IDENTIFIER_AUTHORITY SECURITY_NT_AUTHORITY = {{0, 0, 0, 0, 0, 5}};
constexpr DWORD SECURITY_WORLD_RID = 0;
constexpr DWORD SECURITY_INTERACTIVE_RID = 4;
constexpr DWORD SECURITY_AUTHENTICATED_USER_RID = 11;
constexpr DWORD SECURITY_LOCAL_SYSTEM_RID = 18;
constexpr DWORD SECURITY_NT_NON_UNIQUE = 21;
constexpr DWORD SECURITY_BUILTIN_DOMAIN_RID = 32;
constexpr DWORD DOMAIN_ALIAS_RID_ADMINS = 544;
constexpr DWORD DOMAIN_ALIAS_RID_USERS = 545;

// ---- Access rights ----
constexpr DWORD READ_CONTROL = 0x00020000;
constexpr DWORD WRITE_DAC = 0x00040000;
constexpr DWORD WRITE_OWNER = 0x00080000;
constexpr DWORD STANDARD_RIGHTS_REQUIRED = 0x000F0000;
constexpr DWORD STANDARD_RIGHTS_ALL = 0x001F0000;
constexpr DWORD STANDARD_RIGHTS_READ = READ_CONTROL;
constexpr DWORD STANDARD_RIGHTS_WRITE = READ_CONTROL;
constexpr DWORD STANDARD_RIGHTS_EXECUTE = READ_CONTROL;
constexpr DWORD SPECIFIC_RIGHTS_ALL = 0x0000FFFF;
constexpr DWORD MAXIMUM_ALLOWED = 0x02000000;
constexpr DWORD FILE_ALL_ACCESS = 0x001F01FF;
constexpr DWORD FILE_GENERIC_READ = 0x00120089;
constexpr DWORD FILE_GENERIC_WRITE = 0x00120116;
constexpr DWORD FILE_GENERIC_EXECUTE = 0x001200A0;

// What each generic right stands for on one kind of object; MapGenericRights replaces the generic
// bits by these masks.
struct GENERIC_MAPPING {
  ACCESS_MASK GenericRead;
  ACCESS_MASK GenericWrite;
  ACCESS_MASK GenericExecute;
  ACCESS_MASK GenericAll;
};

// ---- Access-control lists (byte-exact) ----
struct ACL {
  BYTE AclRevision;
  BYTE Sbz1;
  // Bytes of the whole ACL, header included. It may be larger than the entries need;
  // ReadCallerDescriptor cuts it to the bytes in use in its copy.
  WORD AclSize;
  // Entries vary in size, so one is reached only by stepping over those before it.
  WORD AceCount;
  WORD Sbz2;
};
using PACL = ACL*;
struct ACE_HEADER {
  BYTE AceType;
  BYTE AceFlags;
  // Header, mask and SID together, and so the step to the next entry: 8 + 16 = 24 for an entry
  // with a 16-byte SID.
  WORD AceSize;
};
struct ACCESS_ALLOWED_ACE {
  ACE_HEADER Header;
  ACCESS_MASK Mask;
  // The first four bytes of the SID itself, not an offset to it; the SID runs on from here, at
  // byte 8 of the entry.
  DWORD SidStart;
};
using ACCESS_DENIED_ACE = ACCESS_ALLOWED_ACE;
// These records are read and written at fixed byte offsets, such as 4 for AceCount, so padding or
// a changed field would break the access check.
static_assert(sizeof(ACL) == 8 && sizeof(ACE_HEADER) == 4 && sizeof(ACCESS_ALLOWED_ACE) == 12);

constexpr DWORD ACL_REVISION = 2;
constexpr DWORD ACL_REVISION_DS = 4;
constexpr BYTE ACCESS_ALLOWED_ACE_TYPE = 0;
constexpr BYTE ACCESS_DENIED_ACE_TYPE = 1;
constexpr BYTE OBJECT_INHERIT_ACE = 0x01;
constexpr BYTE CONTAINER_INHERIT_ACE = 0x02;
constexpr DWORD MAXDWORD = 0xFFFFFFFF;

enum ACL_INFORMATION_CLASS { AclRevisionInformation = 1, AclSizeInformation = 2 };
struct ACL_REVISION_INFORMATION {
  DWORD AclRevision;
};
struct ACL_SIZE_INFORMATION {
  DWORD AceCount;
  DWORD AclBytesInUse;
  DWORD AclBytesFree;
};

// ---- Security descriptors ----
using SECURITY_DESCRIPTOR_CONTROL = WORD;
using SECURITY_INFORMATION = DWORD;
struct SECURITY_DESCRIPTOR {
  BYTE Revision;
  BYTE Sbz1;
  SECURITY_DESCRIPTOR_CONTROL Control;
  PSID Owner;
  PSID Group;
  PACL Sacl;
  PACL Dacl;
};
// The self-relative form (byte-exact): offsets from the descriptor's start, 0 for none.
struct SECURITY_DESCRIPTOR_RELATIVE {
  BYTE Revision;
  BYTE Sbz1;
  SECURITY_DESCRIPTOR_CONTROL Control;
  DWORD Owner;
  DWORD Group;
  DWORD Sacl;
  DWORD Dacl;
};
using PSECURITY_DESCRIPTOR = void*;
// The size of this header is also the lowest offset a part may have.
static_assert(sizeof(SECURITY_DESCRIPTOR_RELATIVE) == 20);

constexpr DWORD SECURITY_DESCRIPTOR_REVISION = 1;
constexpr DWORD SECURITY_DESCRIPTOR_MIN_LENGTH = sizeof(SECURITY_DESCRIPTOR);
constexpr WORD SE_OWNER_DEFAULTED = 0x0001;
constexpr WORD SE_GROUP_DEFAULTED = 0x0002;
// Tells a NULL DACL from none at all: set with a null Dacl it gives everyone access, while clear
// it means that no DACL was stated.
constexpr WORD SE_DACL_PRESENT = 0x0004;
constexpr WORD SE_DACL_DEFAULTED = 0x0008;
constexpr WORD SE_SACL_PRESENT = 0x0010;
constexpr WORD SE_SACL_DEFAULTED = 0x0020;
// Chooses how the fields after Control are read: as 32-bit offsets when set, as pointers when
// clear.
constexpr WORD SE_SELF_RELATIVE = 0x8000;
constexpr SECURITY_INFORMATION OWNER_SECURITY_INFORMATION = 0x00000001;
constexpr SECURITY_INFORMATION GROUP_SECURITY_INFORMATION = 0x00000002;
constexpr SECURITY_INFORMATION DACL_SECURITY_INFORMATION = 0x00000004;
constexpr SECURITY_INFORMATION SACL_SECURITY_INFORMATION = 0x00000008;
