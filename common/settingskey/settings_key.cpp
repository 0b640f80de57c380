/*
 * Finds the registry key of a printer or port by its stored name and keeps the latest status reply
 * and its hand-over state there. The reading and storing functions first resolve the path through
 * FindSettingsKey, then open that key. The reply and the state are stored by separate calls, so
 * writing one leaves the other as it was.
 */
#include "common/settingskey/settings_key.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/asciicase/ascii_case.h"
#include "common/registry/registry.h"

namespace status {
namespace {

bool Given(LPCSTR text) { return text != nullptr && text[0] != '\0'; }

}  // namespace

int FindPrinterKey(LPCSTR name, int selector, std::string& path) {
  if (selector != kByPrinter && selector != kByPort) return 5;
  const char* root = selector == kByPrinter ? kPrinterTargets : kPortTargets;
  Registry targets(HKEY_CURRENT_USER, root, FALSE, KEY_READ);
  if (!targets.IsOpen()) return 4;
  // Tested after the root key is opened, so a missing root gives 4 even for a null name.
  if (name == nullptr) return 1;
  for (DWORD index = 0;; ++index) {
    std::string subkey = targets.EnumKey(index);
    // An empty subkey name marks the end of the enumeration: no stored name matched.
    if (subkey.empty()) return 1;
    Registry printer(targets.key(), subkey.c_str(), FALSE, KEY_READ);
    // 520 bytes, as the long window table allows names that long.
    std::string stored = printer.GetString("Name", "", 520);
    if (!stored.empty() && EqualNoCase(stored, name)) {
      path = std::string(root) + "\\" + subkey;
      return 0;
    }
  }
}

int FindSettingsKey(LPCSTR printer, LPCSTR port, std::string& path) {
  // A given printer name wins, and the port is then ignored even when no key matches the printer.
  if (Given(printer) || !Given(port)) return FindPrinterKey(printer ? printer : "", kByPrinter, path);
  return FindPrinterKey(port, kByPort, path);
}

int StoreStatusReply(LPCSTR printer, LPCSTR port, const BYTE* reply, DWORD length) {
  std::string path;
  if (FindSettingsKey(printer, port, path) != 0) return 1;
  Registry key(HKEY_CURRENT_USER, path.c_str(), TRUE, KEY_ALL_ACCESS);
  if (!key.IsOpen()) return 2;
  return key.SetBinary("Status", reply, length) ? 0 : 2;
}

int ReadStatusReply(LPCSTR printer, LPCSTR port, BYTE* buffer, DWORD& length) {
  std::string path;
  if (FindSettingsKey(printer, port, path) != 0) return -1;
  Registry key(HKEY_CURRENT_USER, path.c_str(), FALSE, KEY_READ);
  if (!key.IsOpen()) return -1;
  DWORD size = key.GetValueSize("Status");
  if (size == 0) {
    length = 0;
    return 0;
  }
  // The size query: length is only written here, so the caller need not set it first.
  if (buffer == nullptr) {
    length = size;
    return 1;
  }
  // The value may have been replaced since its size was asked: a longer one
  // makes this read fail, a shorter one is copied as it is.
  std::vector<BYTE> data(size);
  DWORD read = size;
  if (RegQueryValueExA(key.key(), "Status", nullptr, nullptr, data.data(), &read) != ERROR_SUCCESS || read == 0) {
    length = 0;
    return 0;
  }
  // A short buffer gets the start of the reply and still returns 1: with length 100 and a 300-byte
  // value, 100 bytes are copied and length stays 100.
  DWORD copied = std::min(length, read);
  std::memcpy(buffer, data.data(), copied);
  length = copied;
  return 1;
}

void StoreComStatus(LPCSTR printer, LPCSTR port, DWORD value) {
  std::string path;
  if (FindSettingsKey(printer, port, path) != 0) return;
  Registry key(HKEY_CURRENT_USER, path.c_str(), TRUE, KEY_ALL_ACCESS);
  key.SetDword("ComStatus", value);
}

DWORD GetComStatus(LPCSTR printer, LPCSTR port) {
  std::string path;
  // A missing key gives the same answer as a missing value, so the caller cannot tell them apart.
  if (FindSettingsKey(printer, port, path) != 0) return kComTaken;
  Registry key(HKEY_CURRENT_USER, path.c_str(), TRUE, KEY_ALL_ACCESS);
  return key.GetDword("ComStatus", kComTaken);
}

}  // namespace status
