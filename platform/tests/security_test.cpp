/*
 * Checks the Windows security calls from the bottom up: SIDs, access lists, descriptors, process
 * tokens, the DACLs of files, and finally the rights that child processes get. The lower tests
 * compare exact bytes, sizes and error codes, while the file tests read DACLs back through
 * file_dacl. Tests of the fixture run in a machine root of their own, where they set the user's
 * rights or the Windows version before the calls that depend on them. The last tests start child
 * processes, which report by a named event or by their exit code.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/access_tokens.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/processes.h"
#include "platform/security/acls.h"
#include "platform/security/file_security.h"
#include "platform/security/security_descriptors.h"
#include "platform/security/sids.h"
#include "platform/sync.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"
#include "platform/threads.h"

namespace {

using platform::testing::ChildProcess;
using platform::testing::ScopedMachineRoot;

// Copies raw memory into a vector, so that EXPECT_EQ can compare SIDs and list entries by content
// and print both sides when they differ. The caller vouches for the size.
std::vector<BYTE> bytes_of(const void* data, std::size_t size) {
  auto p = static_cast<const BYTE*>(data);
  return std::vector<BYTE>(p, p + size);
}

// Frees a SID from AllocateAndInitializeSid when the scope ends, also when an ASSERT leaves the
// test early. The call writes straight into the member, so an owner should take one SID only, or
// the first would be lost.
struct SidOwner {
  PSID sid = nullptr;
  ~SidOwner() { FreeSid(sid); }
};

// Holds the machine root as a member, so it is set up before a test's body and taken down after
// it; folders, rights and settings made by one test do not reach the next.
class SecurityTest : public ::testing::Test {
 protected:
  ScopedMachineRoot root_;
};

TEST_F(SecurityTest, WellKnownSidsAreByteExact) {
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  SidOwner everyone, admins;
  ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone.sid));
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                       &admins.sid));
  // A SID takes 8 bytes plus 4 for each sub-authority, stored with the low byte first: one gives
  // 12 bytes, two give 16. DOMAIN_ALIAS_RID_ADMINS, 0x220, therefore ends the second SID as 0x20,
  // 2, 0, 0.
  EXPECT_EQ(bytes_of(everyone.sid, GetLengthSid(everyone.sid)),
            (std::vector<BYTE>{1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(bytes_of(admins.sid, GetLengthSid(admins.sid)),
            (std::vector<BYTE>{1, 2, 0, 0, 0, 0, 0, 5, 0x20, 0, 0, 0, 0x20, 2, 0, 0}));
  EXPECT_EQ(GetSidLengthRequired(1), 12u);
  EXPECT_FALSE(EqualSid(everyone.sid, admins.sid));
  // EqualSid returns FALSE both for different SIDs and for invalid ones. The last error tells them
  // apart: success here, ERROR_INVALID_SID for the damaged SID further down.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_TRUE(EqualSid(admins.sid, const_cast<BYTE*>(platform::security::AdministratorsSid().data())));

  // InitializeSid as the installer's MakeEveryoneSid uses it gives the same bytes.
  std::vector<BYTE> made(GetSidLengthRequired(1));
  // InitializeSid fills in the revision, the count and the authority only. The sub-authority has
  // to be written separately before the SID is complete.
  ASSERT_TRUE(InitializeSid(made.data(), &world, 1));
  *GetSidSubAuthority(made.data(), 0) = SECURITY_WORLD_RID;
  EXPECT_EQ(made, platform::security::WorldSid());
}

// A thread still running while the process exits (a despooler publishing
// progress) reads the well-known SIDs after static destruction has begun. An
// exit handler registered before their first use runs after any destructor
// they registered, so it sees what such a thread would.
void check_sids_at_exit() {
  // The expected bytes are locals, built when the handler runs, since static ones might themselves
  // be destroyed by then. A mismatch leaves through _Exit, because calling exit again from an exit
  // handler is undefined; a match simply returns and lets the exit code 0 stand.
  const std::vector<BYTE> admins{1, 2, 0, 0, 0, 0, 0, 5, 0x20, 0, 0, 0, 0x20, 2, 0, 0};
  const std::vector<BYTE> everyone{1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  if (platform::security::AdministratorsSid() != admins || platform::security::WorldSid() != everyone) std::_Exit(3);
}

TEST(WellKnownSids, OutliveStaticDestruction) {
  // The threadsafe style runs the test binary afresh for the child. A plain fork would inherit
  // SIDs that earlier tests had already used, and then the handler would no longer be registered
  // before their first use.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit(check_sids_at_exit);
        (void)platform::security::AdministratorsSid();
        (void)platform::security::WorldSid();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SecurityTest, AclOfSidLengthPlusSixteenTakesExactlyOneEntry) {
  PSID everyone = const_cast<BYTE*>(platform::security::WorldSid().data());
  // The list header takes 8 bytes, and an entry takes 8 for its header and mask plus the SID.
  // Everyone's SID has 12 bytes, so 8 + 8 + 12 = 28 holds one entry of 20 bytes and leaves nothing
  // for a second.
  std::vector<BYTE> buffer(GetLengthSid(everyone) + 16);
  ASSERT_EQ(buffer.size(), 28u);
  auto* acl = reinterpret_cast<PACL>(buffer.data());
  ASSERT_TRUE(InitializeAcl(acl, static_cast<DWORD>(buffer.size()), ACL_REVISION));
  EXPECT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, everyone));
  EXPECT_FALSE(AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, everyone));
  EXPECT_EQ(GetLastError(), ERROR_ALLOTTED_SPACE_EXCEEDED);
  // The refused second entry must leave the list as it was: still one entry, all 28 bytes in use.
  ACL_SIZE_INFORMATION size{};
  ASSERT_TRUE(GetAclInformation(acl, &size, sizeof size, AclSizeInformation));
  EXPECT_EQ(size.AceCount, 1u);
  EXPECT_EQ(size.AclBytesInUse, 28u);
  EXPECT_EQ(size.AclBytesFree, 0u);
  // The first entry starts right behind the 8-byte list header. Its size of 20 and the mask
  // GENERIC_ALL, 0x10000000, are stored with the low byte first, so the mask's only nonzero byte
  // comes last.
  EXPECT_EQ(bytes_of(buffer.data() + 8, 8), (std::vector<BYTE>{0, 0, 20, 0, 0, 0, 0, 0x10}));
}

// The installer's AddAccessRights rebuilds a DACL: its new entry first, then each old one by AddAce at the end.
TEST_F(SecurityTest, AddAceKeepsTheOrderOfEntries) {
  std::vector<BYTE> old_buffer(256), new_buffer(256);
  auto* old_acl = reinterpret_cast<PACL>(old_buffer.data());
  auto* new_acl = reinterpret_cast<PACL>(new_buffer.data());
  ASSERT_TRUE(InitializeAcl(old_acl, 256, ACL_REVISION));
  ASSERT_TRUE(AddAccessAllowedAce(old_acl, ACL_REVISION, FILE_ALL_ACCESS,
                                  const_cast<BYTE*>(platform::security::AdministratorsSid().data())));
  ASSERT_TRUE(AddAccessDeniedAce(old_acl, ACL_REVISION, DELETE, const_cast<BYTE*>(platform::security::UsersSid().data())));
  ASSERT_TRUE(InitializeAcl(new_acl, 256, ACL_REVISION));
  ASSERT_TRUE(AddAccessAllowedAce(new_acl, ACL_REVISION, GENERIC_ALL, const_cast<BYTE*>(platform::security::WorldSid().data())));
  // GetAce returns a pointer into the old list, and AceSize says how many bytes AddAce takes from
  // there. MAXDWORD as the index appends, so copying in ascending order keeps the old order.
  for (DWORD i = 0; i < 2; ++i) {
    LPVOID ace = nullptr;
    ASSERT_TRUE(GetAce(old_acl, i, &ace));
    ASSERT_TRUE(AddAce(new_acl, ACL_REVISION, MAXDWORD, ace, static_cast<ACE_HEADER*>(ace)->AceSize));
  }
  // An entry put at index 0 goes in front of the others.
  LPVOID system_entry_source = nullptr;
  std::vector<BYTE> one(64);
  auto* one_acl = reinterpret_cast<PACL>(one.data());
  ASSERT_TRUE(InitializeAcl(one_acl, 64, ACL_REVISION));
  ASSERT_TRUE(AddAccessAllowedAce(one_acl, ACL_REVISION, READ_CONTROL, const_cast<BYTE*>(platform::security::LocalSystemSid().data())));
  ASSERT_TRUE(GetAce(one_acl, 0, &system_entry_source));
  // The size passed is that of the single entry: 8 bytes of header and mask plus a 12-byte SID
  // with one sub-authority.
  ASSERT_TRUE(AddAce(new_acl, ACL_REVISION, 0, system_entry_source, 20));

  // The final order, front to back. The denied entry stays last, behind the allowed ones: AddAce
  // puts entries where it is told and does not sort denials to the front.
  struct Expected {
    BYTE type;
    ACCESS_MASK mask;
    const platform::security::SidBytes* sid;
  } expected[] = {{ACCESS_ALLOWED_ACE_TYPE, READ_CONTROL, &platform::security::LocalSystemSid()},
                  {ACCESS_ALLOWED_ACE_TYPE, GENERIC_ALL, &platform::security::WorldSid()},
                  {ACCESS_ALLOWED_ACE_TYPE, FILE_ALL_ACCESS, &platform::security::AdministratorsSid()},
                  {ACCESS_DENIED_ACE_TYPE, DELETE, &platform::security::UsersSid()}};
  ACL_SIZE_INFORMATION size{};
  ASSERT_TRUE(GetAclInformation(new_acl, &size, sizeof size, AclSizeInformation));
  ASSERT_EQ(size.AceCount, 4u);
  for (DWORD i = 0; i < 4; ++i) {
    LPVOID ace = nullptr;
    ASSERT_TRUE(GetAce(new_acl, i, &ace));
    // Allowed and denied entries have the same layout, so one cast serves both; the type in the
    // header is what tells them apart.
    auto* entry = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(entry->Header.AceType, expected[i].type) << i;
    EXPECT_EQ(entry->Mask, expected[i].mask) << i;
    EXPECT_TRUE(EqualSid(&entry->SidStart, const_cast<BYTE*>(expected[i].sid->data()))) << i;
  }
}

// Lists, SIDs and descriptors from callers are checked before anything walks them.
TEST_F(SecurityTest, DamagedListsSidsAndDescriptorsAreRefused) {
  auto acl_with = [](std::vector<BYTE> bytes) { return bytes; };
  // Each list breaks one rule that a walk over the entries relies on. In the last, the entry
  // claims 12 bytes, which leaves 4 for its SID after header and mask, while that SID announces 9
  // sub-authorities and would need 8 + 9 * 4 = 44.
  struct Case {
    const char* what;
    std::vector<BYTE> acl;
  } damaged[] = {
      {"size below the header", acl_with({2, 0, 4, 0, 0, 0, 0, 0})},
      {"unknown revision", acl_with({9, 0, 8, 0, 0, 0, 0, 0})},
      {"more entries than bytes", acl_with({2, 0, 8, 0, 5, 0, 0, 0})},
      {"entry size of zero", acl_with({2, 0, 16, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"entry running past the list", acl_with({2, 0, 16, 0, 1, 0, 0, 0, 0, 0, 200, 0, 0, 0, 0, 0})},
      {"entry whose SID runs past it", acl_with({2, 0, 20, 0, 1, 0, 0, 0, 0, 0, 12, 0, 0, 0, 0, 0x10, 1, 9, 0, 0})},
  };
  for (auto& c : damaged) {
    c.acl.resize(512);  // room behind, so a reader that trusts the counts reads garbage, not past the buffer
    auto* acl = reinterpret_cast<PACL>(c.acl.data());
    EXPECT_FALSE(IsValidAcl(acl)) << c.what;
    EXPECT_FALSE(AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, const_cast<BYTE*>(platform::security::WorldSid().data())))
        << c.what;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ACL) << c.what;
    LPVOID ace = nullptr;
    EXPECT_FALSE(GetAce(acl, 0, &ace)) << c.what;

    // A descriptor carrying it creates no object.
    SECURITY_DESCRIPTOR descriptor;
    ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
    EXPECT_EQ(CreateEventA(&attributes, TRUE, FALSE, "damaged-dacl"), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ACL) << c.what;
    // The refusal must come before the name is registered; otherwise a half-made event could be
    // opened here.
    EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, "damaged-dacl"), nullptr) << c.what;
  }

  // The second byte is the number of sub-authorities. A SID may have at most 15, so 200 makes it
  // invalid, and its length is reported as 0 rather than as 8 + 200 * 4.
  BYTE bad_sid[] = {1, 200, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  EXPECT_FALSE(IsValidSid(bad_sid));
  EXPECT_EQ(GetLengthSid(bad_sid), 0u);
  // Comparing the SID with itself shows that validity is checked before the bytes, which are of
  // course equal.
  EXPECT_FALSE(EqualSid(bad_sid, bad_sid));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_SID);
  std::vector<BYTE> acl_buffer(64);
  // The list is valid this time, so the error has to name the SID and not the list.
  ASSERT_TRUE(InitializeAcl(reinterpret_cast<PACL>(acl_buffer.data()), 64, ACL_REVISION));
  EXPECT_FALSE(AddAccessAllowedAce(reinterpret_cast<PACL>(acl_buffer.data()), ACL_REVISION, GENERIC_ALL, bad_sid));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_SID);

  // Only the revision is set, to 2 where SECURITY_DESCRIPTOR_REVISION is 1; the rest is zero. The
  // mutex below shows that the check is not limited to events.
  BYTE wrong_revision[sizeof(SECURITY_DESCRIPTOR)] = {2};
  EXPECT_FALSE(IsValidSecurityDescriptor(wrong_revision));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, wrong_revision, FALSE};
  EXPECT_EQ(CreateMutexA(&attributes, FALSE, "damaged-descriptor"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_SECURITY_DESCR);
  // A self-relative descriptor whose DACL offset points far away.
  BYTE far_offset[20] = {1, 0, 0x04, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0};
  // The last four bytes are the DACL's offset, low byte first: 0x100000, far beyond the 20 bytes
  // of the descriptor. There is no length to check it against, so the offset itself must be
  // refused.
  EXPECT_FALSE(IsValidSecurityDescriptor(far_offset));
}

TEST_F(SecurityTest, TokenGroupsFollowTheMachineUsersRights) {
  struct Case {
    const char* what;
    bool administrator;
    std::vector<platform::security::SidBytes> groups;
  } cases[] = {
      {"administrator", true,
       {platform::security::WorldSid(), platform::security::UsersSid(), platform::security::InteractiveSid(),
        platform::security::AdministratorsSid()}},
      {"ordinary user", false,
       {platform::security::WorldSid(), platform::security::UsersSid(), platform::security::InteractiveSid()}},
  };
  for (const auto& c : cases) {
    // A second root inside the fixture's gives each case a fresh machine, so the rights set for
    // one do not carry over to the next.
    ScopedMachineRoot root;
    ASSERT_TRUE(platform::SetMachineUserAdministrator(c.administrator));
    HANDLE token = nullptr;
    // The thread impersonates nobody and so has no token of its own. Callers are expected to take
    // ERROR_NO_TOKEN as the sign to fall back to the process token, as the next step does.
    EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token));
    EXPECT_EQ(GetLastError(), ERROR_NO_TOKEN) << c.what;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) << c.what;
    alignas(8) BYTE buffer[1024];
    DWORD needed = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenGroups, buffer, sizeof buffer, &needed)) << c.what;
    CloseHandle(token);
    auto* groups = reinterpret_cast<TOKEN_GROUPS*>(buffer);
    // An ASSERT, because the loop uses the same index for c.groups and would run past its end if
    // the token held more groups.
    ASSERT_EQ(groups->GroupCount, c.groups.size()) << c.what;
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
      // With 8-byte pointers the count is padded to 8 bytes and an entry takes 16: pointer,
      // attributes, padding. Group 2, for instance, starts at 8 + 16 * 2 = 40. The buffer is
      // aligned to 8 for these pointers.
      auto* entry = reinterpret_cast<SID_AND_ATTRIBUTES*>(buffer + 8 + 16 * i);
      EXPECT_EQ(bytes_of(entry->Sid, GetLengthSid(entry->Sid)), c.groups[i]) << c.what << " group " << i;
      EXPECT_TRUE(entry->Attributes & SE_GROUP_ENABLED);
    }
  }
}

TEST_F(SecurityTest, TwoHundredExtraGroupsDoNotFitInto1024Bytes) {
  ASSERT_TRUE(platform::SetMachineUserExtraGroups(200));
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  alignas(8) BYTE buffer[1024];
  DWORD needed = 0;
  EXPECT_FALSE(GetTokenInformation(token, TokenGroups, buffer, sizeof buffer, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // Header, 204 entries of 16 bytes, four built-in SIDs and 200 of 28 bytes.
  EXPECT_EQ(needed, 8u + 204 * 16 + 12 + 16 + 12 + 16 + 200 * 28);
  // The size reported by the failed call, 8 + 3264 + 56 + 5600 = 8928 bytes, must be enough for
  // the second. The count of 204 includes the administrators' group, as the fixture's user has not
  // been made an ordinary one.
  std::vector<BYTE> whole(needed);
  EXPECT_TRUE(GetTokenInformation(token, TokenGroups, whole.data(), needed, &needed));
  EXPECT_EQ(reinterpret_cast<TOKEN_GROUPS*>(whole.data())->GroupCount, 204u);
  CloseHandle(token);
}

TEST_F(SecurityTest, Windows95And98HaveNoSecurityCalls) {
  // One call from each family is tried per version: descriptors, SIDs, tokens and file security.
  // All must fail with ERROR_CALL_NOT_IMPLEMENTED, by which a caller can tell an absent feature
  // from a refusal.
  for (auto version : {platform::WindowsVersion::k95, platform::WindowsVersion::k95Osr2, platform::WindowsVersion::k98}) {
    ScopedMachineRoot root;
    ASSERT_TRUE(platform::SetMachineWindowsVersion(version));
    SECURITY_DESCRIPTOR descriptor;
    EXPECT_FALSE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID sid = nullptr;
    EXPECT_FALSE(AllocateAndInitializeSid(&world, 1, 0, 0, 0, 0, 0, 0, 0, 0, &sid));
    EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
    HANDLE token = nullptr;
    EXPECT_FALSE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
    DWORD needed = 0;
    EXPECT_FALSE(GetFileSecurityA("C:\\WINDOWS", DACL_SECURITY_INFORMATION, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
  }
}

// A descriptor of the parts asked for, read back through the descriptor calls.
struct FileDacl {
  // True only if a DACL was found that is not null. Without one, access is not restricted, which
  // is quite different from a present list with no entries, which grants nothing.
  bool present = false;
  // Mask and SID of the entries in list order. The entry type is not kept, so this suits lists
  // made up of allowed entries.
  std::vector<std::pair<ACCESS_MASK, platform::security::SidBytes>> allowed;
};

FileDacl file_dacl(const char* path) {
  FileDacl result;
  DWORD needed = 0;
  std::vector<BYTE> buffer(65556);
  // ASSERT macros return without a value and cannot be used in a function that returns one. A
  // failed read is therefore recorded by ADD_FAILURE, and the caller gets an empty result with
  // present false.
  if (!GetFileSecurityA(path, DACL_SECURITY_INFORMATION, buffer.data(), static_cast<DWORD>(buffer.size()), &needed)) {
    ADD_FAILURE() << path << ": " << GetLastError();
    return result;
  }
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  EXPECT_TRUE(GetSecurityDescriptorDacl(buffer.data(), &present, &dacl, &defaulted));
  if (!dacl) return result;
  result.present = true;
  ACL_SIZE_INFORMATION size{};
  EXPECT_TRUE(GetAclInformation(dacl, &size, sizeof size, AclSizeInformation));
  for (DWORD i = 0; i < size.AceCount; ++i) {
    LPVOID ace = nullptr;
    EXPECT_TRUE(GetAce(dacl, i, &ace));
    auto* entry = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    result.allowed.emplace_back(entry->Mask, bytes_of(&entry->SidStart, GetLengthSid(&entry->SidStart)));
  }
  return result;
}

// Creates an empty file, or empties an existing one, with default security. The ASSERT leaves only
// this helper; the calling test goes on after a failure.
void write_file(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  CloseHandle(file);
}

TEST_F(SecurityTest, FilesHaveTheirFoldersUsualDaclsOnNt) {
  ASSERT_TRUE(CreateDirectoryA("C:\\Program Files", nullptr));
  ASSERT_TRUE(CreateDirectoryA("C:\\Program Files\\Quarn", nullptr));
  write_file("C:\\Program Files\\Quarn\\KLRR.EXE");
  write_file("C:\\WINDOWS\\TEMP\\scratch.tmp");
  write_file("C:\\X");

  using platform::security::SidBytes;
  FileDacl installed = file_dacl("C:\\Program Files\\Quarn\\KLRR.EXE");
  ASSERT_TRUE(installed.present);
  // The comparison covers the order as well as the masks. Everyone may read and execute but not
  // write, which is why WritableByNonAdministrators answers false for this file below.
  EXPECT_EQ(installed.allowed, (std::vector<std::pair<ACCESS_MASK, SidBytes>>{
                                   {GENERIC_ALL, platform::security::AdministratorsSid()},
                                   {GENERIC_ALL, platform::security::LocalSystemSid()},
                                   {GENERIC_READ | GENERIC_EXECUTE, platform::security::WorldSid()}}));
  FileDacl temporary = file_dacl("C:\\WINDOWS\\TEMP\\scratch.tmp");
  EXPECT_EQ(temporary.allowed,
            (std::vector<std::pair<ACCESS_MASK, SidBytes>>{{GENERIC_ALL, platform::security::WorldSid()}}));
  EXPECT_FALSE(file_dacl("C:\\X").present);

  EXPECT_FALSE(platform::security::WritableByNonAdministrators("C:\\Program Files\\Quarn\\KLRR.EXE"));
  EXPECT_TRUE(platform::security::WritableByNonAdministrators("C:\\WINDOWS\\TEMP\\scratch.tmp"));
  // A file without a DACL counts as writable by everybody, just like the temporary one whose DACL
  // grants everyone GENERIC_ALL.
  EXPECT_TRUE(platform::security::WritableByNonAdministrators("C:\\X"));
  EXPECT_FALSE(platform::security::WritableByNonAdministrators("C:\\WINDOWS"));
}

// The installer's grant: everyone's entry in front of the installed file's DACL, kept by path.
TEST_F(SecurityTest, SetFileSecurityKeepsADaclThatDeleteDropsAndMoveCarries) {
  ASSERT_TRUE(CreateDirectoryA("C:\\Program Files", nullptr));
  write_file("C:\\Program Files\\PORT.DLL");
  std::vector<BYTE> acl_buffer(64);
  auto* acl = reinterpret_cast<PACL>(acl_buffer.data());
  ASSERT_TRUE(InitializeAcl(acl, 64, ACL_REVISION));
  ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, const_cast<BYTE*>(platform::security::WorldSid().data())));
  SECURITY_DESCRIPTOR descriptor;
  ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE));
  ASSERT_TRUE(SetFileSecurityA("C:\\Program Files\\PORT.DLL", DACL_SECURITY_INFORMATION, &descriptor));
  // The path is spelled in other letter case on purpose: the stored DACL has to be found
  // regardless of case. One entry means the new DACL replaced the folder's usual three rather than
  // being added to them.
  EXPECT_EQ(file_dacl("C:\\PROGRAM FILES\\port.dll").allowed.size(), 1u);
  EXPECT_TRUE(platform::security::WritableByNonAdministrators("C:\\Program Files\\PORT.DLL"));

  ASSERT_TRUE(MoveFileA("C:\\Program Files\\PORT.DLL", "C:\\Program Files\\PORT.OLD"));
  EXPECT_EQ(file_dacl("C:\\Program Files\\PORT.OLD").allowed.size(), 1u);
  ASSERT_TRUE(DeleteFileA("C:\\Program Files\\PORT.OLD"));
  // The same name is used again, so a DACL still stored under the path after the delete would show
  // up as one entry instead of three.
  write_file("C:\\Program Files\\PORT.OLD");
  EXPECT_EQ(file_dacl("C:\\Program Files\\PORT.OLD").allowed.size(), 3u) << "the folder's DACL, not the deleted file's";

  // A descriptor given at creation is kept the same way.
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  HANDLE file = CreateFileA("C:\\Program Files\\NEW.DLL", GENERIC_WRITE, 0, &attributes, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_EQ(file_dacl("C:\\Program Files\\NEW.DLL").allowed.size(), 1u);
}

// ---- Access to named objects across processes ----

// Runs as the account given, creates an event with the security given, reports and waits.
INKHOST_CHILD_MAIN(security_make_event) {
  // The arguments are the account, the event's name, its security and the event to signal. The
  // account has to be set before the event is created, since default security depends on who
  // creates it; the variable changes in this child only.
  if (args.at(0) == "system") setenv(platform::kAccountVariable, "system", 1);
  SECURITY_DESCRIPTOR descriptor;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
  // A DACL that is present but null lets everyone in. With any other word the descriptor pointer
  // stays null and the event gets the default security of its creator.
  if (args.at(2) == "null-dacl") {
    if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION)) return 2;
    if (!SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE)) return 3;
    attributes.lpSecurityDescriptor = &descriptor;
  }
  HANDLE event = CreateEventA(&attributes, TRUE, FALSE, args.at(1).c_str());
  // Readiness is signalled only once the event exists, so a parent that has waited can open it
  // without a race. If either handle is missing the child exits with 4 and the parent's wait runs
  // out.
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, args.at(3).c_str());
  if (!event || !ready) return 4;
  SetEvent(ready);
  // A named event goes away with its last handle, so the child has to stay alive while others try
  // to open it.
  Sleep(INFINITE);
  return 0;
}

// Opens the event with full access and exits with 0 or the error.
INKHOST_CHILD_MAIN(security_open_event) {
  HANDLE event = OpenEventA(EVENT_ALL_ACCESS, FALSE, args.at(0).c_str());
  if (event) return 0;
  // An exit status keeps only the low 8 bits on POSIX systems; ERROR_ACCESS_DENIED, 5, comes
  // through unchanged. The handle of a successful open is closed by the exit.
  return static_cast<int>(GetLastError());
}

// Tries a move at the next restart and exits with 0 or the error.
INKHOST_CHILD_MAIN(security_delayed_move) {
  // A null target together with MOVEFILE_DELAY_UNTIL_REBOOT asks for the file to be deleted at the
  // next restart.
  if (MoveFileExA(args.at(0).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) return 0;
  return static_cast<int>(GetLastError());
}

TEST_F(SecurityTest, ServiceMadeEventsOpenAsTheirDaclSays) {
  // Must exist before the children start, as they only open it. It resets itself after a wait, so
  // the same event can announce both children, one after the other.
  HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, "security-ready");
  ASSERT_NE(ready, nullptr);
  ChildProcess open_event("security_make_event", {"system", "KLRREXECOMP", "null-dacl", "security-ready"});
  ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
  ChildProcess closed_event("security_make_event", {"system", "SERVICE-ONLY", "default", "security-ready"});
  ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);

  struct Case {
    const char* event;
    bool administrator;
    int expected;
  } cases[] = {{"KLRREXECOMP", false, 0},
               {"SERVICE-ONLY", false, static_cast<int>(ERROR_ACCESS_DENIED)},
               {"SERVICE-ONLY", true, 0}};
  // Rights are set before the opener starts, and a new process is used for each case. The two
  // events stay open throughout, so the opener's rights and the event's DACL alone decide the
  // result.
  for (const auto& c : cases) {
    ASSERT_TRUE(platform::SetMachineUserAdministrator(c.administrator));
    ChildProcess opener("security_open_event", {c.event});
    EXPECT_EQ(opener.Wait(), c.expected) << c.event << (c.administrator ? " by an administrator" : " by a user");
  }
  CloseHandle(ready);
}

TEST_F(SecurityTest, OnlyAnAdministratorSchedulesAMoveAtRestart) {
  write_file("C:\\busy.dll");
  // The refused attempt comes first, and a scheduled move leaves the file in place until a
  // restart, so both rounds find the same file.
  for (bool administrator : {false, true}) {
    ASSERT_TRUE(platform::SetMachineUserAdministrator(administrator));
    ChildProcess mover("security_delayed_move", {"C:\\busy.dll"});
    EXPECT_EQ(mover.Wait(), administrator ? 0 : static_cast<int>(ERROR_ACCESS_DENIED));
  }
}

}  // namespace
