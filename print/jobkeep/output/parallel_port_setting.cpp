/*
 * Finds the driver key of a parallel port in the registry and edits the "ECB" value kept there.
 * FindPortDriver matches the port name against the listed devices, and its result is what ClearEcb
 * and RestoreEcb take; both work through EditEcb, which returns false without writing when the key
 * or value does not fit.
 */
#include "output/parallel_port_setting.h"

#include <cstring>

#include "platform/byte_order.h"
#include "platform/registry.h"

namespace jobkeep {
namespace {

constexpr DWORD kEcbSize = 12;
constexpr const char* kClassRoot = "System\\CurrentControlSet\\Services\\Class\\";

class OpenKey {
 public:
  OpenKey(HKEY parent, const std::string& path, REGSAM access) {
    // A failed open leaves a null key, which callers test through get() and the destructor does
    // not close.
    if (RegOpenKeyExA(parent, path.c_str(), 0, access, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~OpenKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// A string value of at most `limit` bytes, terminated; empty when absent.
std::string ReadText(HKEY key, const char* name, DWORD limit) {
  // The extra zero byte keeps the text terminated even when the stored value is not.
  std::string text(limit + 1, '\0');
  DWORD size = limit;
  DWORD type = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return {};
  }
  text.resize(std::strlen(text.c_str()));
  return text;
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Reads "ECB", lets `change` edit it and writes it back when it asks to. The
// length written is the value's own first DWORD, and only when it stays
// within the 12 bytes read.
template <class Change>
bool EditEcb(const std::string& driver_key, Change change) {
  if (driver_key.empty()) return false;
  OpenKey key(HKEY_LOCAL_MACHINE, kClassRoot + driver_key, KEY_ALL_ACCESS);
  if (key.get() == nullptr) return false;
  BYTE ecb[kEcbSize] = {};
  DWORD size = sizeof ecb;
  DWORD type = 0;
  // The query fails for a value longer than 12 bytes, and one shorter than 8 would lack bytes 4 to
  // 7, which the callbacks test and change.
  if (RegQueryValueExA(key.get(), "ECB", nullptr, &type, ecb, &size) != ERROR_SUCCESS || type != REG_BINARY ||
      size < 8) {
    return false;
  }
  if (!change(ecb)) return false;
  const DWORD length = platform::load_le32(ecb);
  if (length > kEcbSize) return false;
  return RegSetValueExA(key.get(), "ECB", 0, REG_BINARY, ecb, length) == ERROR_SUCCESS;
}

}  // namespace

std::string FindPortDriver(const std::string& port) {
  // HKEY_DYN_DATA belongs to Windows 95, 98 and Me; if either root cannot be opened the result is
  // empty, and the caller then clears nothing.
  OpenKey devices(HKEY_DYN_DATA, "Config Manager\\Enum", KEY_READ);
  OpenKey enumeration(HKEY_LOCAL_MACHINE, "Enum", KEY_READ);
  if (devices.get() == nullptr || enumeration.get() == nullptr) return {};
  char name[262];
  for (DWORD index = 0; RegEnumKeyA(devices.get(), index, name, sizeof name) == ERROR_SUCCESS; ++index) {
    OpenKey device(devices.get(), name, KEY_READ);
    if (device.get() == nullptr) continue;
    const std::string hardware = ReadText(device.get(), "HardWareKey", 261);
    if (hardware.empty()) continue;
    OpenKey hardware_key(enumeration.get(), hardware, KEY_READ);
    if (hardware_key.get() == nullptr) continue;
    if (!EqualIgnoringCase(ReadText(hardware_key.get(), "PortName", 32), port)) continue;
    const std::string driver = ReadText(hardware_key.get(), "Driver", 260);
    // A matching port without a driver does not end the search.
    if (!driver.empty()) return driver;
  }
  return {};
}

bool ClearEcb(const std::string& driver_key) {
  return EditEcb(driver_key, [](BYTE* ecb) {
    // Returning false skips the write, so the caller knows there is nothing to restore.
    if (ecb[7] != 1) return false;
    ecb[4] = ecb[5] = ecb[6] = 0;
    return true;
  });
}

bool RestoreEcb(const std::string& driver_key) {
  return EditEcb(driver_key, [](BYTE* ecb) {
    if (ecb[7] == 0) return false;
    // This differs from the cleared state only in byte 6, which is 1 instead of 0.
    ecb[4] = ecb[5] = 0;
    ecb[6] = 1;
    return true;
  });
}

}  // namespace jobkeep
