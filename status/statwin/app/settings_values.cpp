#include "app/settings_values.h"

#include "common/registry/registry.h"
#include "common/settingskey/settings_key.h"

namespace statwin {

DWORD ComStatusAt(const std::string& key_path) {
  if (key_path.empty()) return status::kComTaken;
  Registry key(HKEY_CURRENT_USER, key_path.c_str(), FALSE, KEY_READ);
  return key.IsOpen() ? key.GetDword("ComStatus", status::kComTaken) : status::kComTaken;
}

void SetComStatusAt(const std::string& key_path, DWORD value) {
  if (key_path.empty()) return;
  Registry key(HKEY_CURRENT_USER, key_path.c_str(), FALSE, KEY_ALL_ACCESS);
  if (!key.IsOpen()) return;
  // The value is read first: writing the same value again is the costly part
  // of an idle poll, and a reply the monitor stores meanwhile is kept either way.
  if (!key.IsDword("ComStatus") || key.GetDword("ComStatus", ~value) != value) key.SetDword("ComStatus", value);
}

bool StoreStatusReplyAt(const std::string& key_path, const BYTE* reply, DWORD length) {
  if (key_path.empty()) return false;
  Registry key(HKEY_CURRENT_USER, key_path.c_str(), FALSE, KEY_ALL_ACCESS);
  return key.IsOpen() && key.SetBinary("Status", reply, length);
}

int ReadStatusReplyAt(const std::string& key_path, std::vector<BYTE>& reply) {
  reply.clear();
  if (key_path.empty()) return -1;
  Registry key(HKEY_CURRENT_USER, key_path.c_str(), FALSE, KEY_READ);
  if (!key.IsOpen()) return -1;
  const DWORD size = key.GetValueSize("Status");
  if (size == 0) return 0;
  reply.resize(size);
  DWORD read = size;
  if (RegQueryValueExA(key.key(), "Status", nullptr, nullptr, reply.data(), &read) != ERROR_SUCCESS || read == 0) {
    reply.clear();
    return 0;
  }
  reply.resize(read);
  return 1;
}

}  // namespace statwin
