/*
 * Runs AddAccessRights on files of a throwaway machine root and checks it in two ways: by the
 * entries of the stored DACL, read back through a helper, and by the line left in the setup log. A
 * second helper plants a DACL of one entry, while the last test plants raw ACL bytes to place an
 * entry at an unaligned offset. Both tests open the log and make the everyone SID first, because
 * AddAccessRights takes both, and free the SID at the end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fileops/access_rights.h"
#include "logs/setup_log.h"
#include "platform/files.h"
#include "platform/security/acls.h"
#include "platform/security/file_security.h"
#include "platform/security/security_descriptors.h"
#include "platform/security/security_records.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"
#include "tests/log_reading.h"

namespace linkinstall {
namespace {

// (mask, everyone?) of each access-allowed entry of the path's DACL, in order.
std::vector<std::pair<DWORD, bool>> Entries(const char* path, PSID everyone) {
  // 65556 bytes hold the 20-byte header of a self-relative descriptor and the largest ACL, whose
  // size field has 16 bits; no owner or group is asked for.
  std::vector<unsigned char> descriptor(65556);
  DWORD needed = 0;
  EXPECT_TRUE(GetFileSecurityA(path, DACL_SECURITY_INFORMATION, descriptor.data(), 65556, &needed));
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(descriptor.data(), &present, &dacl, &defaulted);
  std::vector<std::pair<DWORD, bool>> entries;
  // A file without a DACL gives the same empty list as one whose DACL has no entries.
  if (!dacl) return entries;
  ACL_SIZE_INFORMATION size = {};
  GetAclInformation(dacl, &size, sizeof size, AclSizeInformation);
  for (DWORD index = 0; index < size.AceCount; ++index) {
    void* ace = nullptr;
    GetAce(dacl, index, &ace);
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    // SidStart is the first DWORD of the SID stored inside the entry, so its address serves as the
    // SID itself.
    entries.emplace_back(allowed->Mask, EqualSid(const_cast<DWORD*>(&allowed->SidStart), everyone) != FALSE);
  }
  return entries;
}

// Gives the path a DACL of one entry: the given account with the mask.
void SetDacl(const char* path, PSID sid, DWORD mask) {
  std::vector<unsigned char> acl(256);
  auto* dacl = reinterpret_cast<PACL>(acl.data());
  ASSERT_TRUE(InitializeAcl(dacl, 256, ACL_REVISION));
  ASSERT_TRUE(AddAccessAllowedAce(dacl, ACL_REVISION, mask, sid));
  SECURITY_DESCRIPTOR descriptor = {};
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  // The descriptor only points to the ACL, so the buffer has to live until SetFileSecurityA has
  // stored it.
  SetSecurityDescriptorDacl(&descriptor, TRUE, dacl, FALSE);
  ASSERT_TRUE(SetFileSecurityA(path, DACL_SECURITY_INFORMATION, &descriptor));
}

TEST(AccessRights, EntriesAreAddedFirstAndOnlyOnce) {
  platform::testing::ScopedMachineRoot root;
  SetupLog log;
  log.Open("C:\\setup.log");
  PSID everyone = nullptr;
  ASSERT_TRUE(MakeEveryoneSid(everyone, log));
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                       &admins));
  ASSERT_TRUE(testing::WriteMachineFile("C:\\a.dll", "x"));
  // A new file may or may not carry a DACL, so the case without one is tried when the machine root
  // gives it: the call then succeeds and logs that nothing had to be added.
  const bool had_dacl = !Entries("C:\\a.dll", everyone).empty();
  if (!had_dacl) {
    EXPECT_TRUE(AddAccessRights("C:\\a.dll", GENERIC_READ | GENERIC_EXECUTE, everyone, log));
    EXPECT_NE(testing::ReadMachineFile("C:\\setup.log").find(
                  "The file has no DACL so ACE doesn't need to be added. C:\\a.dll\r\n"),
              std::string::npos);
  }
  SetDacl("C:\\a.dll", admins, GENERIC_ALL);
  const DWORD read_execute = GENERIC_READ | GENERIC_EXECUTE;
  EXPECT_TRUE(AddAccessRights("C:\\a.dll", read_execute, everyone, log));
  const std::vector<std::pair<DWORD, bool>> expected = {{read_execute, true}, {GENERIC_ALL, false}};
  EXPECT_EQ(Entries("C:\\a.dll", everyone), expected);
  // A second install finds the entry and adds none.
  EXPECT_TRUE(AddAccessRights("C:\\a.dll", read_execute, everyone, log));
  EXPECT_EQ(Entries("C:\\a.dll", everyone), expected);
  EXPECT_NE(testing::ReadMachineFile("C:\\setup.log").find("ACE had enough permission. C:\\a.dll\r\n"),
            std::string::npos);
  // An everyone entry with the standard rights is enough for GENERIC_ALL.
  SetDacl("C:\\a.dll", everyone, 0x1F0000);
  EXPECT_TRUE(AddAccessRights("C:\\a.dll", GENERIC_ALL, everyone, log));
  // 0x1F0000 lacks the GENERIC_ALL bit 0x10000000, yet the DACL must come back unchanged.
  EXPECT_EQ(Entries("C:\\a.dll", everyone), (std::vector<std::pair<DWORD, bool>>{{0x1F0000, true}}));
  // ... but not for read and execute, whose bits it lacks.
  EXPECT_TRUE(AddAccessRights("C:\\a.dll", read_execute, everyone, log));
  // 0x1F0000 & 0xA0000000 is 0, so a second everyone entry goes in front, and the first is neither
  // widened nor removed.
  EXPECT_EQ(Entries("C:\\a.dll", everyone),
            (std::vector<std::pair<DWORD, bool>>{{read_execute, true}, {0x1F0000, true}}));
  FreeSid(admins);
  FreeEveryoneSid(everyone);
}

TEST(AccessRights, AStoredEntryAtAnUnalignedOffsetIsRead) {
  // A stored DACL whose first entry is 22 bytes long: the everyone entry
  // behind it starts at offset 30, and was once read as a record there.
  platform::testing::ScopedMachineRoot root;
  SetupLog log;
  log.Open("C:\\setup.log");
  PSID everyone = nullptr;
  ASSERT_TRUE(MakeEveryoneSid(everyone, log));
  ASSERT_TRUE(testing::WriteMachineFile("C:\\a.dll", "x"));
  const DWORD read_execute = GENERIC_READ | GENERIC_EXECUTE;
  // The sizes add up as 8 for the header, 22 and 20 for the entries and 2 spare bytes, 52 in all.
  // The second entry starts at 8 + 22 = 30 and its mask at 34, neither a multiple of 4.
  const unsigned char acl[] = {
      2, 0, 52, 0, 2, 0, 0, 0,                                     // header: 52 bytes, two entries
      0, 0, 22, 0, 0, 0, 0, 0x10, 1, 1, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0, 0,  // all to S-1-5-32, two spare bytes
      0, 0, 20, 0, 0, 0, 0, 0xA0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,        // read and execute to everyone
      0, 0};
  // The bytes go into 52 / 8 + 1 = 7 words of 64 bits, so the ACL itself starts aligned and just
  // the entry inside it does not.
  std::vector<std::uint64_t> aligned(sizeof acl / 8 + 1);
  std::memcpy(aligned.data(), acl, sizeof acl);
  SECURITY_DESCRIPTOR descriptor = {};
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<PACL>(aligned.data()), FALSE);
  ASSERT_TRUE(SetFileSecurityA("C:\\a.dll", DACL_SECURITY_INFORMATION, &descriptor));
  // Ties the mask byte 0xA0 in the array, the highest of four little-endian bytes, to the named
  // rights.
  ASSERT_EQ(read_execute, 0xA0000000u);

  EXPECT_TRUE(AddAccessRights("C:\\a.dll", read_execute, everyone, log));
  EXPECT_NE(testing::ReadMachineFile("C:\\setup.log").find("ACE had enough permission. C:\\a.dll\r\n"),
            std::string::npos);
  // Asked for more, the new entry goes first and the stored ones follow whole.
  EXPECT_TRUE(AddAccessRights("C:\\a.dll", GENERIC_ALL, everyone, log));
  std::vector<unsigned char> stored(65556);
  DWORD needed = 0;
  ASSERT_TRUE(GetFileSecurityA("C:\\a.dll", DACL_SECURITY_INFORMATION, stored.data(), 65556, &needed));
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(stored.data(), &present, &dacl, &defaulted));
  ASSERT_NE(dacl, nullptr);
  const auto* bytes = reinterpret_cast<const unsigned char*>(dacl);
  EXPECT_EQ(bytes[4], 3);
  // The new entry takes 8 bytes plus a 12-byte SID, 20 in all; the 22 + 20 = 42 stored bytes must
  // follow it unchanged, including the two spare ones in the first entry.
  EXPECT_EQ(std::memcmp(bytes + 8 + 20, acl + 8, 42), 0);
  FreeEveryoneSid(everyone);
}

}  // namespace
}  // namespace linkinstall
