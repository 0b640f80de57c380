/*
 * Carries an owner and a DACL between their forms and decides access from them.
 * ReadCallerDescriptor checks a caller's descriptor and copies its parts into a StoredSecurity,
 * which no longer depends on the caller's memory. SerializeSecurity and ParseSecurity turn that
 * into bytes and back, and WriteSelfRelative lays it out for a caller's buffer. AccessGranted
 * walks the DACL's entries without bounds checks, so its bytes must have passed ValidAclBytesInUse
 * or come from FullAccessDacl.
 */
#include "platform/security/stored_security.h"

#include <cstring>

#include "platform/byte_order.h"
#include "platform/security/acls.h"
#include "platform/security/security_support.h"

namespace platform::security {
namespace {

// Opens each serialized record; ParseSecurity refuses bytes that begin otherwise.
constexpr BYTE kStoredMagic[4] = {'I', 'S', 'D', '1'};
constexpr BYTE kStoredHasDacl = 0x01;

// The owner SID or DACL at a self-relative offset, bounded by the largest descriptor taken.
const BYTE* relative_part(const BYTE* base, DWORD offset, std::size_t& available) {
  if (offset == 0) return nullptr;
  // An offset inside the header, such as 12, is refused; a part at 20 is given 65536 - 20 = 65516
  // bytes of room.
  if (offset < sizeof(SECURITY_DESCRIPTOR_RELATIVE) || offset >= kMaximumSecurityBlock) return nullptr;
  available = kMaximumSecurityBlock - offset;
  return base + offset;
}

// SidsEqual for the access check's inner loop, where most pairs differ in
// their first eight bytes (revision, count and authority).
inline bool same_sid(const BYTE* first, const BYTE* second) {
  // A valid SID has at least 8 bytes, and memcpy reads them whatever their alignment.
  std::uint64_t first_head, second_head;
  std::memcpy(&first_head, first, sizeof first_head);
  std::memcpy(&second_head, second, sizeof second_head);
  if (first_head != second_head) return false;
  // Equal heads mean equal counts, so the first SID's count bounds the second as well.
  return std::memcmp(first + 8, second + 8, 4 * std::size_t{first[1]}) == 0;
}

}  // namespace

ACCESS_MASK MapGenericRights(ACCESS_MASK mask, const GENERIC_MAPPING& mapping) {
  // Generic bits are taken out and replaced, while the other bits pass through. With a mutex's
  // mapping GENERIC_ALL alone becomes 0x001F0001.
  ACCESS_MASK out = mask & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
  if (mask & GENERIC_READ) out |= mapping.GenericRead;
  if (mask & GENERIC_WRITE) out |= mapping.GenericWrite;
  if (mask & GENERIC_EXECUTE) out |= mapping.GenericExecute;
  if (mask & GENERIC_ALL) out |= mapping.GenericAll;
  return out;
}

std::optional<StoredSecurity> ReadCallerDescriptor(const void* descriptor, bool& dacl_given, DWORD& error) {
  dacl_given = false;
  error = ERROR_INVALID_SECURITY_DESCR;
  const auto* bytes = static_cast<const BYTE*>(descriptor);
  if (!bytes || bytes[0] != SECURITY_DESCRIPTOR_REVISION) return std::nullopt;
  WORD control = load_le16(bytes + 2);
  const BYTE* owner = nullptr;
  const BYTE* dacl = nullptr;
  std::size_t owner_room = 8 + 4 * SID_MAX_SUB_AUTHORITIES;
  std::size_t dacl_room = kMaximumSecurityBlock;
  if (control & SE_SELF_RELATIVE) {
    owner = relative_part(bytes, load_le32(bytes + 4), owner_room);
    dacl = relative_part(bytes, load_le32(bytes + 16), dacl_room);
    // relative_part gives null both for offset 0, which means no such part, and for a bad offset;
    // only a nonzero offset makes null an error.
    if ((load_le32(bytes + 4) && !owner) || (load_le32(bytes + 16) && !dacl)) return std::nullopt;
  } else {
    SECURITY_DESCRIPTOR absolute;
    // Copied because the caller's bytes need not be aligned for pointers.
    std::memcpy(&absolute, bytes, sizeof absolute);
    owner = static_cast<const BYTE*>(absolute.Owner);
    dacl = reinterpret_cast<const BYTE*>(absolute.Dacl);
  }
  StoredSecurity security;
  if (owner) {
    auto length = ValidSidLength(owner, owner_room);
    if (!length) {
      error = ERROR_INVALID_OWNER;
      return std::nullopt;
    }
    security.owner.assign(owner, owner + *length);
  }
  // dacl_given reports the flag and has_dacl the list itself, so a caller can tell a NULL DACL
  // (true, false) from no DACL stated (false, false).
  if (control & SE_DACL_PRESENT) {
    dacl_given = true;
    if (dacl) {
      auto in_use = ValidAclBytesInUse(dacl, dacl_room);
      if (!in_use) {
        error = ERROR_INVALID_ACL;
        return std::nullopt;
      }
      security.has_dacl = true;
      security.dacl.assign(dacl, dacl + *in_use);
      // The copy drops spare room after the last entry, so AclSize must shrink with it;
      // ParseSecurity later requires the two to agree.
      store_le16(security.dacl.data() + 2, static_cast<WORD>(*in_use));
    }
  }
  error = ERROR_SUCCESS;
  return security;
}

std::vector<BYTE> FullAccessDacl(std::span<const SidBytes* const> sids) {
  std::size_t size = sizeof(ACL);
  // An entry takes 4 bytes of header, 4 of mask and the SID. For SYSTEM (12) and Administrators
  // (16) the list has 8 + 20 + 24 = 52 bytes.
  for (const auto* sid : sids) size += 8 + sid->size();
  std::vector<BYTE> dacl(size);
  dacl[0] = ACL_REVISION;
  store_le16(&dacl[2], static_cast<WORD>(size));
  store_le16(&dacl[4], static_cast<WORD>(sids.size()));
  std::size_t offset = sizeof(ACL);
  for (const auto* sid : sids) {
    dacl[offset] = ACCESS_ALLOWED_ACE_TYPE;
    store_le16(&dacl[offset + 2], static_cast<WORD>(8 + sid->size()));
    // Kept generic so that one list fits each kind of object; the mapping given to AccessGranted
    // makes it concrete.
    store_le32(&dacl[offset + 4], GENERIC_ALL);
    std::memcpy(&dacl[offset + 8], sid->data(), sid->size());
    offset += 8 + sid->size();
  }
  return dacl;
}

std::vector<BYTE> SerializeSecurity(const StoredSecurity& security) {
  ByteWriter out;
  for (BYTE b : kStoredMagic) out.u8(b);
  // The flag keeps a NULL DACL apart from a real one, which the size alone would not say. The
  // order of the writes below is the one ParseSecurity reads.
  out.u8(security.has_dacl ? kStoredHasDacl : 0);
  out.u16(static_cast<std::uint16_t>(security.owner.size()));
  out.bytes(security.owner.data(), security.owner.size());
  out.u32(static_cast<std::uint32_t>(security.dacl.size()));
  out.bytes(security.dacl.data(), security.dacl.size());
  return out.take();
}

std::optional<StoredSecurity> ParseSecurity(std::span<const BYTE> bytes) {
  ByteReader in(bytes);
  for (BYTE b : kStoredMagic)
    if (in.u8() != b) return std::nullopt;
  BYTE flags = in.u8();
  std::size_t owner_size = in.u16();
  // Unknown flag bits fail the whole record, and the owner's size is checked before anything is
  // skipped or copied.
  if (!in.ok() || (flags & ~kStoredHasDacl) || owner_size > in.remaining()) return std::nullopt;
  StoredSecurity security;
  security.has_dacl = flags & kStoredHasDacl;
  const BYTE* owner = in.data() + in.position();
  in.skip(owner_size);
  std::size_t dacl_size = in.u32();
  // The DACL must end exactly where the bytes do, so both a cut record and trailing bytes are
  // refused.
  if (!in.ok() || dacl_size != in.remaining() || dacl_size > kMaximumSecurityBlock) return std::nullopt;
  // An invalid SID gives no length and so also differs; a valid 12-byte SID stored with size 16 is
  // refused too.
  if (owner_size && ValidSidLength(owner, owner_size) != owner_size) return std::nullopt;
  security.owner.assign(owner, owner + owner_size);
  const BYTE* dacl = in.data() + in.position();
  if (dacl_size) {
    if (!security.has_dacl || ValidAclBytesInUse(dacl, dacl_size) != dacl_size) return std::nullopt;
    // AclSize must match as well, as ReadCallerDescriptor and FullAccessDacl both leave it.
    if (load_le16(dacl + 2) != dacl_size) return std::nullopt;
    security.dacl.assign(dacl, dacl + dacl_size);
  }
  return security;
}

bool WriteSelfRelative(const StoredSecurity& security, SECURITY_INFORMATION parts, void* buffer, DWORD size,
                       DWORD& needed) {
  bool owner = (parts & OWNER_SECURITY_INFORMATION) && !security.owner.empty();
  bool dacl = (parts & DACL_SECURITY_INFORMATION) != 0;
  // Set before the size test, so a caller can ask with a null buffer first. A 16-byte owner and a
  // 52-byte DACL need 20 + 16 + 52 = 88, with the parts at offsets 20 and 36.
  needed = sizeof(SECURITY_DESCRIPTOR_RELATIVE) + static_cast<DWORD>(owner ? security.owner.size() : 0) +
           static_cast<DWORD>(dacl && security.has_dacl ? security.dacl.size() : 0);
  if (!buffer || size < needed) return false;
  auto* out = static_cast<BYTE*>(buffer);
  std::memset(out, 0, sizeof(SECURITY_DESCRIPTOR_RELATIVE));
  out[0] = SECURITY_DESCRIPTOR_REVISION;
  WORD control = SE_SELF_RELATIVE;
  DWORD offset = sizeof(SECURITY_DESCRIPTOR_RELATIVE);
  if (owner) {
    store_le32(out + 4, offset);
    std::memcpy(out + offset, security.owner.data(), security.owner.size());
    offset += static_cast<DWORD>(security.owner.size());
  }
  if (dacl) {
    // Set even without a DACL: the offset then stays 0 from the memset, which a reader takes as a
    // NULL DACL.
    control |= SE_DACL_PRESENT;
    if (security.has_dacl) {
      store_le32(out + 16, offset);
      std::memcpy(out + offset, security.dacl.data(), security.dacl.size());
    }
  }
  store_le16(out + 2, control);
  return true;
}

bool AccessGranted(const StoredSecurity& security, std::span<const SidBytes> token_sids, ACCESS_MASK desired,
                   const GENERIC_MAPPING& mapping) {
  return AccessGranted(security.has_dacl, security.dacl, token_sids, desired, mapping);
}

bool AccessGranted(bool has_dacl, std::span<const BYTE> dacl_bytes, std::span<const SidBytes> token_sids,
                   ACCESS_MASK desired, const GENERIC_MAPPING& mapping) {
  if (!has_dacl || dacl_bytes.size() < sizeof(ACL)) return true;
  // The wanted rights and each entry's mask go through the same mapping, so both sides compare as
  // concrete bits.
  ACCESS_MASK wanted = MapGenericRights(desired & ~MAXIMUM_ALLOWED, mapping);
  ACCESS_MASK granted = 0;
  const BYTE* dacl = dacl_bytes.data();
  std::size_t count = load_le16(dacl + 4);
  std::size_t offset = sizeof(ACL);
  // The walk ends as soon as nothing wanted is left open, so entries after that point have no
  // effect.
  for (std::size_t i = 0; i < count && (wanted & ~granted); ++i) {
    BYTE type = dacl[offset];
    std::size_t ace_size = load_le16(dacl + offset + 2);
    if (type == ACCESS_ALLOWED_ACE_TYPE || type == ACCESS_DENIED_ACE_TYPE) {
      // The SID follows the 4-byte header and the 4-byte mask.
      const BYTE* sid = dacl + offset + 8;
      bool matches = false;
      for (const auto& own : token_sids) {
        if (same_sid(own.data(), sid)) {
          matches = true;
          break;
        }
      }
      if (matches) {
        ACCESS_MASK mask = MapGenericRights(load_le32(dacl + offset + 4), mapping);
        // Order decides: a denial counts only for wanted rights not yet granted. With 0x3 wanted
        // and 0x1 allowed first, a later denial of 0x1 changes nothing, but one of 0x2 refuses the
        // access.
        if (type == ACCESS_DENIED_ACE_TYPE && (mask & wanted & ~granted)) return false;
        if (type == ACCESS_ALLOWED_ACE_TYPE) granted |= mask;
      }
    }
    // Entries of other types are stepped over by their own size and neither grant nor deny.
    offset += ace_size;
  }
  // Rights that no entry mentioned are refused, so an empty list refuses whatever is wanted.
  return (wanted & ~granted) == 0;
}

}  // namespace platform::security
