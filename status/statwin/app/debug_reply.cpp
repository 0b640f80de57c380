#include "app/debug_reply.h"

#include <algorithm>

#include "platform/registry.h"

namespace statwin {

namespace {

constexpr const char* kDebugKey = "software\\QUARN\\IVG3\\Debug";
constexpr DWORD kDebugReplyBytes = 256;

}  // namespace

std::vector<BYTE> DebugReply() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDebugKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  std::vector<BYTE> reply(kDebugReplyBytes + 1, 0);
  // A value of more than 256 bytes fails the query and gives an empty reply, not its first 256
  // bytes.
  DWORD size = kDebugReplyBytes, type = 0;
  const bool read = RegQueryValueExA(key, "Status", nullptr, &type, reply.data(), &size) == ERROR_SUCCESS &&
                    type == REG_SZ;
  RegCloseKey(key);
  if (!read) return {};
  // The size counts a stored NUL: "abc" comes back as 4 bytes and the loop below cuts it to 3.
  reply.resize(std::min<DWORD>(size, kDebugReplyBytes));
  while (!reply.empty() && reply.back() == 0) reply.pop_back();
  return reply;
}

}  // namespace statwin
