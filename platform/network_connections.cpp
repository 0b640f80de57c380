/*
 * Stores device redirections in the machine settings under the device's canonical name and answers
 * WNetGetConnectionA from them. Setter and query both go through NetworkDeviceName, so "lpt2:" and
 * "LPT2" reach the same entry.
 */
#include "platform/network_connections.h"

#include <cstring>

#include "platform/errors.h"
#include "platform/machine_settings.h"

namespace platform {
namespace {

constexpr std::string_view kSection = "NetUse";

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::optional<std::string> NetworkDeviceName(std::string_view name) {
  // Only one colon is dropped: "x:" becomes "X" and returns "X:", while "X::" keeps one and fails
  // the tests below.
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  std::string upper;
  for (char c : name) upper.push_back(Upper(c));
  if (upper.size() == 1 && upper[0] >= 'A' && upper[0] <= 'Z') return upper + ":";
  if (upper.size() == 4 && (upper.starts_with("LPT") || upper.starts_with("COM")) && upper[3] >= '1' &&
      upper[3] <= '9') {
    return upper;
  }
  return std::nullopt;
}

bool IsRemoteShareName(std::string_view remote) {
  if (remote.size() < 5 || !remote.starts_with("\\\\")) return false;
  const std::string_view rest = remote.substr(2);
  const std::size_t slash = rest.find('\\');
  // The server must not be empty and something must follow its backslash. Line breaks, '=' and
  // brackets are syntax in an ini file, so names with them are refused.
  return slash != std::string_view::npos && slash > 0 && slash + 1 < rest.size() &&
         rest.find_first_of("\r\n=[]") == std::string_view::npos;
}

bool SetNetworkConnection(std::string_view device, std::string_view remote) {
  auto name = NetworkDeviceName(device);
  if (!name || (!remote.empty() && !IsRemoteShareName(remote))) return false;
  return WriteMachineSetting(kSection, *name, remote);
}

}  // namespace platform

DWORD WNetGetConnectionA(LPCSTR local_name, LPSTR remote_name, LPDWORD length) {
  if (local_name == nullptr || length == nullptr) return ERROR_INVALID_PARAMETER;
  auto device = platform::NetworkDeviceName(local_name);
  if (!device) return ERROR_BAD_DEVICE;
  const std::string remote = platform::ReadMachineSetting("NetUse", *device, "");
  if (remote.empty()) return ERROR_NOT_CONNECTED;
  // The size counts the ending NUL: \\srv\prn has 9 characters and needs 10.
  const DWORD needed = static_cast<DWORD>(remote.size() + 1);
  // A null buffer serves as a size query; *length is written only here and stays as passed on
  // success.
  if (remote_name == nullptr || *length < needed) {
    *length = needed;
    return ERROR_MORE_DATA;
  }
  std::memcpy(remote_name, remote.c_str(), needed);
  return NO_ERROR;
}
