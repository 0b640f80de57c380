/*
 * Reads two process-wide settings, the trace switch from the registry and the poll interval from a
 * string resource, each with a fixed fallback. The constructor fills the switch before
 * InitInstance runs; InitInstance reads it again and adds the interval, which needs the module's
 * instance handle.
 */
#include "app/statwin_app.h"

#include <cstdlib>

#include "platform/framework/module_state.h"
#include "platform/registry.h"
#include "platform/resources.h"

namespace statwin {

namespace {
constexpr const char* kTraceKey = "Software\\Quarn\\IVG3";
constexpr UINT kPollIntervalString = 1340;
constexpr int kDefaultPollInterval = 10;
}  // namespace

int ReadTraceFlag() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kTraceKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  DWORD value = 0, size = sizeof value, type = 0;
  // A value of another type counts as absent, so a REG_SZ "1" leaves tracing off.
  const bool found = RegQueryValueExA(key, "log", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) ==
                         ERROR_SUCCESS && type == REG_DWORD;
  RegCloseKey(key);
  return found && value != 0 ? 1 : 0;
}

int ReadPollInterval(HINSTANCE own_resources) {
  char text[16] = {};
  if (LoadStringA(own_resources, kPollIntervalString, text, sizeof text) <= 0) return kDefaultPollInterval;
  const int seconds = std::atoi(text);
  // atoi gives 0 for text without a leading number, so "30" yields 30, while "1", "61" and "abc"
  // yield 10.
  return seconds >= 2 && seconds <= 60 ? seconds : kDefaultPollInterval;
}

CStatwinApp::CStatwinApp() : trace_flag(ReadTraceFlag()) {}

BOOL CStatwinApp::InitInstance() {
  trace_flag = ReadTraceFlag();
  poll_interval = ReadPollInterval(AfxGetInstanceHandle());
  return TRUE;
}

}  // namespace statwin
