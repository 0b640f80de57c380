/*
 * Registers and removes a network provider and its print provider in the registry, and writes
 * profile entries with a trace. SetNetworkProviderRegistry handles the fixed keys, while
 * SetIpProviderValue handles one named value under the IP provider's key. The two query functions
 * read the same keys back, so the names and texts written here must match what they look for. When
 * switching on, a failed step is logged and the rest still run, with one combined result at the
 * end that also sets the internal error.
 */
#include "fileops/network_provider.h"

#include <cstdio>
#include <initializer_list>
#include <memory>

#include "common/registry/registry.h"
#include "internal/registry_access.h"
#include "internal/text.h"
#include "logs/setup_log.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "setup/setup_state.h"

namespace linkinstall {
namespace {

constexpr const char* kOrderKey = "System\\CurrentControlSet\\control\\NetworkProvider\\Order";
constexpr const char* kServicesKey = "System\\CurrentControlSet\\Services";
constexpr const char* kProviderKey = "System\\CurrentControlSet\\Services\\KLNP32\\NetworkProvider";
constexpr const char* kPrintProvidersKey = "System\\CurrentControlSet\\control\\Print\\Providers";
constexpr const char* kPrintProviderKey =
    "System\\CurrentControlSet\\control\\Print\\Providers\\QuarnPrinterNetworkProvider";
constexpr const char* kIpProviderKey = "Software\\QUARN\\DAReridiv\\KLProvider\\iplink";
constexpr size_t kTracedBytes = 16;

// One string value to write, with the log line for the case that writing it fails.
struct TextValue {
  const char* name;
  const char* text;
  const char* failure;
};

}  // namespace

BOOL IsNetworkProviderRoutedToIp() {
  Registry key(HKEY_LOCAL_MACHINE, kPrintProviderKey);
  if (!key.IsOpen()) return FALSE;
  for (DWORD index = 0;; ++index) {
    const std::string name = key.EnumValue(index);
    if (name.empty()) return FALSE;
    // "KLP01" qualifies, but "KLP1" fails the length test and "KLPAB" the digit tests.
    // SetNetworkProviderRegistry writes a value that matches, so this is TRUE after a successful
    // registration.
    if (name.size() == 5 && name.compare(0, 3, "KLP") == 0 && IsDecimalDigit(name[3]) && IsDecimalDigit(name[4]) &&
        key.GetString(name.c_str(), "", 256) == "iplink") {
      return TRUE;
    }
  }
}

BOOL HasIpProviderValue(const std::string& name) {
  Registry key(HKEY_LOCAL_MACHINE, kIpProviderKey);
  if (!key.IsOpen()) return FALSE;
  // A missing value falls back to the empty default, so it looks the same as one stored with empty
  // text.
  return !key.GetString(name.c_str(), "", 256).empty();
}

BOOL SetNetworkProviderRegistry(BOOL on, SetupLog& log, SetupState& state) {
  if (!on) {
    log.Write("Now going to reset registry settings for NP/NPP.");
    // Each removal works on the parent key through a temporary object. The results are not looked
    // at, and switching off returns TRUE even if there was nothing to remove.
    Registry(HKEY_LOCAL_MACHINE, kOrderKey, TRUE, kOpenOrCreateAccess).DeleteValue("KLNP32");
    Registry(HKEY_LOCAL_MACHINE, kServicesKey, TRUE, kOpenOrCreateAccess).DeleteKey("KLNP32");
    Registry(HKEY_LOCAL_MACHINE, kPrintProvidersKey, TRUE, kOpenOrCreateAccess)
        .DeleteKey("QuarnPrinterNetworkProvider");
    return TRUE;
  }
  log.Write("Now going to set registry settings for NP/NPP.");
  bool ok = true;
  // Continues after a failed value, so the log names each value that could not be written rather
  // than only the first.
  const auto write_texts = [&](Registry& key, std::initializer_list<TextValue> values) {
    for (const TextValue& value : values) {
      if (!key.SetString(value.name, value.text)) {
        log.Write(value.failure);
        ok = false;
      }
    }
  };
  // Returns the object even when the key did not open. The callers dereference it without a check,
  // so it must not be null; the writes that follow then log their own failures.
  const auto open = [&](const char* path, const char* failure) {
    auto key = std::make_unique<Registry>(HKEY_LOCAL_MACHINE, path, TRUE, kOpenOrCreateAccess);
    if (!key->IsOpen()) {
      log.Write(failure);
      ok = false;
    }
    return key;
  };
  auto order = open(kOrderKey, "Failed to open key NPO_KEY.");
  write_texts(*order, {{"KLNP32", "", "Failed to write value KLNP32."}});
  auto provider = open(kProviderKey, "Failed to open key NP_KEY.");
  write_texts(*provider, {{"ProviderPath", "KLNP.DLL", "Failed to write value ProviderPath."},
                          {"Description", "QUARN Peripheral Network", "Failed to write value Description."},
                          {"Name", "QUARN Peripheral Network", "Failed to write value NPKey.Name."}});
  const BYTE call_order[4] = {0x00, 0x00, 0x00, 0x80};
  // Stored as binary data in exactly this byte order, not as a DWORD.
  if (!provider->SetBinary("CallOrder", call_order, sizeof call_order)) {
    log.Write("Failed to write value CallOrder.");
    ok = false;
  }
  const BYTE net_id[4] = {0x00, 0x00, 0x13, 0x00};
  if (!provider->SetBinary("NetID", net_id, sizeof net_id)) {
    log.Write("Failed to write value NetID.");
    ok = false;
  }
  write_texts(*provider, {{"KLP01", "iplink", "Failed to write value NPKey.KLP01."}});
  auto print_provider = open(kPrintProviderKey, "Failed to open key NPP_KEY.");
  write_texts(*print_provider, {{"Name", "KLNPP.DLL", "Failed to write value NPPKey.Name."},
                                {"KLP01", "iplink", "Failed to write value NPPKey.KLP01."}});
  // The shared flag is only ever set here, so a later success does not hide an earlier failure.
  if (!ok) state.errors.internal = TRUE;
  return ok ? TRUE : FALSE;
}

BOOL SetIpProviderValue(BOOL on, const std::string& name, const std::string& text, SetupLog& log,
                        SetupState& state) {
  // Opened with create access for both directions, so even switching off may create the key.
  Registry key(HKEY_LOCAL_MACHINE, kIpProviderKey, TRUE, kOpenOrCreateAccess);
  if (!on) {
    log.Write("Now going to reset registry settings for NP/NPP-IP.");
    // If the key cannot be opened, the removal is skipped and still counts as done.
    if (key.IsOpen()) key.DeleteValue(name.c_str());
    return TRUE;
  }
  log.Write("Now going to set registry settings for NP/NPP-IP.");
  bool ok = true;
  if (!key.IsOpen()) {
    log.Write("Failed to open key iplinkKey.");
    ok = false;
  }
  // Tried even when the key did not open, so both failures appear in the log.
  if (!key.SetString(name.c_str(), text.c_str())) {
    log.Write("Failed to write value KLP02.");
    ok = false;
  }
  if (!ok) state.errors.internal = TRUE;
  return ok ? TRUE : FALSE;
}

BOOL WriteProfileStringWithLog(const std::string& section, const std::string& key, const std::string& value,
                               const std::string& file, SetupLog& log) {
  // The texts are held by reference, which works because the parameters outlive this local array.
  const struct {
    const char* label;
    const std::string& text;
  } traced[] = {{"WritePrivateProfileString: lpAppName =", section},
                {"WritePrivateProfileString: lpKeyName =", key},
                {"WritePrivateProfileString: lpString =", value},
                {"WritePrivateProfileString: lpFileName =", file}};
  for (const auto& entry : traced) {
    std::string line = entry.label;
    // A text of "Rename" is traced as " 52 65 6e 61 6d 65"; longer texts are cut after 16 bytes
    // and an empty one leaves just the label.
    for (size_t at = 0; at < entry.text.size() && at < kTracedBytes; ++at) {
      char byte[8];
      // The cast to unsigned char keeps a byte such as 0xE9 at two digits. Sign extension would
      // turn it into ffffffe9, which does not fit the buffer.
      std::snprintf(byte, sizeof byte, " %02x", static_cast<unsigned>(static_cast<unsigned char>(entry.text[at])));
      line += byte;
    }
    log.Write(line);
  }
  // With three null arguments the call only flushes the cached copy of the file. Its result says
  // nothing about the write below, which alone decides the return value.
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
  return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str());
}

}  // namespace linkinstall
