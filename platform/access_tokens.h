// Accounts and access tokens. A process runs as the machine user (an
// administrator unless the machine says otherwise, with any extra groups the
// machine gives it) or as LocalSystem; a child has its parent's account
// unless its creator asks for LocalSystem. The account is settled when the
// process first asks and kept for its life. Windows 95 and 98 have no
// tokens: every call fails with ERROR_CALL_NOT_IMPLEMENTED there.
#pragma once

#include <vector>

#include "platform/handle_table.h"
#include "platform/security/sids.h"

constexpr DWORD TOKEN_ASSIGN_PRIMARY = 0x0001;
constexpr DWORD TOKEN_DUPLICATE = 0x0002;
constexpr DWORD TOKEN_IMPERSONATE = 0x0004;
constexpr DWORD TOKEN_QUERY = 0x0008;
constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x0020;
constexpr DWORD TOKEN_ALL_ACCESS = 0x000F01FF;

constexpr DWORD SE_GROUP_MANDATORY = 0x00000001;
constexpr DWORD SE_GROUP_ENABLED_BY_DEFAULT = 0x00000002;
constexpr DWORD SE_GROUP_ENABLED = 0x00000004;

struct SID_AND_ATTRIBUTES {
  PSID Sid;
  DWORD Attributes;
};
struct TOKEN_GROUPS {
  DWORD GroupCount;
  SID_AND_ATTRIBUTES Groups[1];
};
struct TOKEN_USER {
  SID_AND_ATTRIBUTES User;
};
using PTOKEN_GROUPS = TOKEN_GROUPS*;
enum TOKEN_INFORMATION_CLASS { TokenUser = 1, TokenGroups = 2 };

// Only the current process (GetCurrentProcess or its id's handle) has a token to open.
BOOL OpenProcessToken(HANDLE process, DWORD desired_access, PHANDLE token);
// No thread impersonates here: FALSE with ERROR_NO_TOKEN.
BOOL OpenThreadToken(HANDLE thread, DWORD desired_access, BOOL open_as_self, PHANDLE token);
// TokenUser and TokenGroups; *return_length is the size needed, and a buffer
// smaller than it gives ERROR_INSUFFICIENT_BUFFER.
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS information_class, LPVOID information,
                         DWORD length, PDWORD return_length);

namespace platform {

enum class Account { kMachineUser, kLocalSystem };

struct AccountToken {
  Account account = Account::kMachineUser;
  security::SidBytes user;
  std::vector<security::SidBytes> groups;
  // The user and its groups, for access checks.
  std::vector<security::SidBytes> all_sids;
  bool IsAdministrator() const;
};

// The variable that carries a process's account to its children: "system" or "user".
constexpr const char* kAccountVariable = "INKHOST_ACCOUNT";

// This process's token (settled at the first call for the current machine root).
const AccountToken& ProcessToken();
// The token a process of this account gets on the current machine now.
AccountToken MakeAccountToken(Account account);
// The account a child starts with when its creator names none.
Account ProcessAccount();

// The machine user's rights, read by processes as they start.
bool MachineUserIsAdministrator();
bool SetMachineUserAdministrator(bool administrator);
DWORD MachineUserExtraGroups();
bool SetMachineUserExtraGroups(DWORD count);

}  // namespace platform
