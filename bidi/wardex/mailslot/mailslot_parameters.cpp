/*
 * Builds the parameters from the built-in defaults, then the platform, then the registry.
 */
#include "mailslot/mailslot_parameters.h"

#include "common/registry/registry.h"

namespace wardex {
namespace {

// Changes value only on a nonzero read, so the caller must have put the default there beforehand.
void ReadValue(const Registry& key, const char* name, DWORD& value) {
  DWORD read = key.GetDword(name, 0);
  if (read != 0) value = read;
}

}  // namespace

MailslotParameters ReadMailslotParameters(const std::string& key_name, DWORD platform_id) {
  MailslotParameters parameters;
  if (platform_id == kPlatformWindows9x) parameters.read_timeout = 0;
  if (key_name.empty()) return parameters;
  Registry key(HKEY_LOCAL_MACHINE, key_name.c_str());
  // Skipped on Windows 9x so that the 0 set above stands; ReadLoop empties the mailslot there with
  // reads that must not wait.
  if (platform_id != kPlatformWindows9x) ReadValue(key, "MailslotReadTimeout", parameters.read_timeout);
  ReadValue(key, "MailslotWriteRetryNumber", parameters.write_retry_number);
  ReadValue(key, "MailslotAckTimeout", parameters.ack_timeout);
  ReadValue(key, "MailslotReadDataTimeut", parameters.read_data_timeout);
  ReadValue(key, "MailslotMaxLen", parameters.max_len);
  ReadValue(key, "MailslotReadInterval", parameters.read_interval);
  return parameters;
}

}  // namespace wardex
