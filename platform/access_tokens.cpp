/*
 * Builds the SIDs of an account from the machine's settings and answers the Windows token calls
 * from them. MakeAccountToken works a token out afresh, while ProcessToken keeps one for this
 * process under a lock and replaces it when the machine root generation moves; until then a
 * changed setting does not show in it. OpenProcessToken copies that token into a handle object,
 * and GetTokenInformation writes the copy's SIDs into the caller's buffer.
 */
#include "platform/access_tokens.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/machine_settings.h"
#include "platform/processes.h"
#include "platform/security/security_support.h"
#include "platform/suspension.h"

namespace platform {
namespace {

constexpr const char* kAccountsSection = "Accounts";
constexpr DWORD kMachineDomain[] = {1177238915, 1004336348, 682003330};
constexpr DWORD kMachineUserRid = 1000;
constexpr DWORD kFirstExtraGroupRid = 3000;
constexpr DWORD kGroupAttributes = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;
constexpr DWORD kMostExtraGroups = 4096;

// The user and the extra groups share the machine's three domain numbers and differ only in the
// last one: 1000 for the user, 3000 and up for the groups.
security::SidBytes machine_domain_sid(DWORD rid) {
  return security::MakeSid(SECURITY_NT_AUTHORITY,
                           {SECURITY_NT_NON_UNIQUE, kMachineDomain[0], kMachineDomain[1], kMachineDomain[2], rid});
}

// Holds its own copy of the token, so a handle opened earlier keeps its user and groups when
// ProcessToken later builds a new one.
class TokenObject : public KernelObject {
 public:
  explicit TokenObject(const AccountToken& token) : token(token) {}
  const char* kind_name() const override { return "token"; }
  AccountToken token;
};

// The lock guards both other fields; generation says which machine root the token was built for
// and means nothing while token is null.
struct CachedToken {
  std::mutex lock;
  std::uint64_t generation = 0;
  std::unique_ptr<AccountToken> token;
};

CachedToken& cached_token() {
  static auto* cache = new CachedToken();  // outlives every static that may ask
  return *cache;
}

// The account this process was started as.
Account inherited_account() {
  const char* value = std::getenv(kAccountVariable);
  // The match is exact: an unset variable or any text other than "system" gives the machine user.
  return value && std::strcmp(value, "system") == 0 ? Account::kLocalSystem : Account::kMachineUser;
}

}  // namespace

bool AccountToken::IsAdministrator() const {
  for (const auto& group : groups)
    if (group == security::AdministratorsSid()) return true;
  return false;
}

AccountToken MakeAccountToken(Account account) {
  AccountToken token;
  token.account = account;
  if (account == Account::kLocalSystem) {
    token.user = security::LocalSystemSid();
    token.groups = {security::AdministratorsSid(), security::WorldSid(), security::AuthenticatedUsersSid()};
  } else {
    token.user = machine_domain_sid(kMachineUserRid);
    token.groups = {security::WorldSid(), security::UsersSid(), security::InteractiveSid()};
    if (MachineUserIsAdministrator()) token.groups.push_back(security::AdministratorsSid());
    DWORD extra = MachineUserExtraGroups();
    // With two extra groups the rids are 3000 and 3001.
    for (DWORD i = 0; i < extra; ++i) token.groups.push_back(machine_domain_sid(kFirstExtraGroupRid + i));
  }
  // Joined last, once the group list is complete; the user comes first.
  token.all_sids = {token.user};
  token.all_sids.insert(token.all_sids.end(), token.groups.begin(), token.groups.end());
  return token;
}

const AccountToken& ProcessToken() {
  // Declared before the guard and so destroyed after it: the deferral covers the whole time the
  // lock is held, since a thread stopped while holding it would leave other callers waiting.
  DeferSuspension defer;
  CachedToken& cache = cached_token();
  std::lock_guard guard(cache.lock);
  std::uint64_t generation = MachineRootGeneration();
  if (!cache.token || cache.generation != generation) {
    // Earlier tokens stay alive: callers may still hold references to them.
    static std::vector<std::unique_ptr<AccountToken>>* retired = new std::vector<std::unique_ptr<AccountToken>>();
    if (cache.token) retired->push_back(std::move(cache.token));
    cache.token = std::make_unique<AccountToken>(MakeAccountToken(inherited_account()));
    cache.generation = generation;
  }
  return *cache.token;
}

Account ProcessAccount() { return inherited_account(); }

// Only the exact text "no" takes the rights away; any other text leaves them.
bool MachineUserIsAdministrator() { return ReadMachineSetting(kAccountsSection, "Administrator", "yes") != "no"; }

bool SetMachineUserAdministrator(bool administrator) {
  return WriteMachineSetting(kAccountsSection, "Administrator", administrator ? "yes" : "no");
}

DWORD MachineUserExtraGroups() {
  std::string text = ReadMachineSetting(kAccountsSection, "ExtraGroups", "0");
  char* end = nullptr;
  unsigned long value = std::strtoul(text.c_str(), &end, 10);
  // Text without a number, with something after it ("12x") or above 4096 counts as no extra
  // groups; it is not cut to the limit. "-1" wraps to a huge value and falls to the same test.
  if (end == text.c_str() || *end || value > kMostExtraGroups) return 0;
  return static_cast<DWORD>(value);
}

bool SetMachineUserExtraGroups(DWORD count) {
  // The reader's own limit: a larger count would be stored but read back as 0.
  if (count > kMostExtraGroups) return false;
  return WriteMachineSetting(kAccountsSection, "ExtraGroups", count ? std::to_string(count) : "");
}

}  // namespace platform

using platform::Fail;

BOOL OpenProcessToken(HANDLE process, DWORD, PHANDLE token) {
  if (platform::security::FailWhenSecurityCallsMissing()) return FALSE;
  if (!token) return Fail(ERROR_INVALID_PARAMETER);
  if (process != GetCurrentProcess()) return Fail(ERROR_ACCESS_DENIED);
  *token = platform::RegisterHandle(std::make_shared<platform::TokenObject>(platform::ProcessToken()));
  return TRUE;
}

BOOL OpenThreadToken(HANDLE, DWORD, BOOL, PHANDLE token) {
  if (platform::security::FailWhenSecurityCallsMissing()) return FALSE;
  if (token) *token = nullptr;
  return Fail(ERROR_NO_TOKEN);
}

// The buffer holds the fixed structure first and the SIDs packed behind it. The Sid pointers point
// into that same buffer, so they hold only while it stays where it is; copying the bytes elsewhere
// leaves them pointing at the old place.
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS information_class, LPVOID information, DWORD length,
                         PDWORD return_length) {
  if (platform::security::FailWhenSecurityCallsMissing()) return FALSE;
  auto object = platform::FindHandleAs<platform::TokenObject>(token);
  if (!object) return Fail(ERROR_INVALID_HANDLE);
  if (!return_length) return Fail(ERROR_INVALID_PARAMETER);
  const platform::AccountToken& facts = object->token;
  std::vector<const platform::security::SidBytes*> sids;
  std::size_t header = 0;
  if (information_class == TokenUser) {
    header = sizeof(TOKEN_USER);
    sids.push_back(&facts.user);
  } else if (information_class == TokenGroups) {
    // With 8-byte pointers, three groups take 8 + 3 * 16 = 56 bytes before the first SID.
    header = offsetof(TOKEN_GROUPS, Groups) + facts.groups.size() * sizeof(SID_AND_ATTRIBUTES);
    for (const auto& group : facts.groups) sids.push_back(&group);
  } else {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  std::size_t needed = header;
  for (const auto* sid : sids) needed += sid->size();
  *return_length = static_cast<DWORD>(needed);
  // The needed size is already stored by now, so a caller can ask with a null buffer, allocate and
  // call again.
  if (!information || length < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  auto* base = static_cast<BYTE*>(information);
  // TOKEN_USER begins with its single entry, so the buffer's start serves as an array of one; for
  // groups the array begins after the count.
  SID_AND_ATTRIBUTES* entries = reinterpret_cast<SID_AND_ATTRIBUTES*>(base);
  if (information_class == TokenGroups) {
    static_cast<TOKEN_GROUPS*>(information)->GroupCount = static_cast<DWORD>(sids.size());
    entries = reinterpret_cast<SID_AND_ATTRIBUTES*>(base + offsetof(TOKEN_GROUPS, Groups));
  }
  std::size_t offset = header;
  for (std::size_t i = 0; i < sids.size(); ++i) {
    std::memcpy(base + offset, sids[i]->data(), sids[i]->size());
    entries[i].Sid = base + offset;
    entries[i].Attributes = information_class == TokenUser ? 0 : platform::kGroupAttributes;
    offset += sids[i]->size();
  }
  return TRUE;
}
