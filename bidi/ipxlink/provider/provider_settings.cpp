/*
 * Fills a settings record from the registry, starting from its defaults and replacing a field only
 * when the stored value is usable. Numbers pass through TakeNonZero and on/off values through
 * TakeSwitch, while the version text goes through DecimalNumber. A key that cannot be opened ends
 * the read at once with the defaults.
 */
#include "provider/provider_settings.h"

#include <charconv>
#include <climits>
#include <string>

#include "common/registry/registry.h"
#include "common/stacklayout/stacklayout.h"

namespace ipxlink {
namespace {

// A stored 0 counts the same as an absent value, so no field read this way can be set to 0 from
// the registry.
void TakeNonZero(const Registry& key, const char* name, std::uint32_t* field) {
  const DWORD value = key.GetDword(name, 0);
  if (value != 0) *field = value;
}

// The value is text, so unlike in TakeNonZero a 0 can be taken: "0" sets the field to 0. Text
// without leading digits also gives 0; empty text keeps the default.
void TakeSwitch(const Registry& key, const char* name, int* field) {
  if (key.GetValueType(name) == 0) return;
  const std::string text = key.GetString(name, "");
  if (!text.empty()) *field = DecimalInteger(text.c_str());
}

}  // namespace

double DecimalNumber(const std::string& text) {
  std::size_t start = text.find_first_not_of(" \t\n\v\f\r");
  if (start == std::string::npos) return 0;
  // std::from_chars accepts neither leading blanks nor a plus sign, so both are stepped over
  // first.
  if (text[start] == '+') ++start;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
  return error == std::errc() ? value : 0;
}

int DecimalInteger(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    // Clamping after each digit keeps the long long from overflowing on long input. The bound is
    // INT_MAX + 1 so that "-2147483648" stays exact; without the sign the same digits end as
    // 2147483647.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) return static_cast<int>(-value);
  return static_cast<int>(value > INT_MAX ? INT_MAX : value);
}

ProviderSettings ReadProviderSettings() {
  ProviderSettings settings;
  const Registry key(HKEY_LOCAL_MACHINE, stacklayout::kIpxEnvKey, FALSE, KEY_READ);
  if (!key.IsOpen()) return settings;
  const DWORD hops = key.GetDword("Hops", 0);
  // Anything above 16 is ignored and leaves 0.
  if (hops <= 16) settings.hops = hops;
  TakeNonZero(key, "UcastRetry", &settings.ucast_retry);
  TakeNonZero(key, "UcastTimeout", &settings.ucast_timeout);
  TakeNonZero(key, "BcastRetry", &settings.bcast_retry);
  TakeNonZero(key, "BcastTimeout", &settings.bcast_timeout);
  TakeNonZero(key, "BcastDelay", &settings.bcast_delay);
  TakeNonZero(key, "MaxBcast", &settings.max_bcast);
  TakeNonZero(key, "RipCacheTime", &settings.rip_cache_time);
  TakeNonZero(key, "SapCacheTime", &settings.sap_cache_time);
  TakeNonZero(key, "DeviceCacheTime", &settings.device_cache_time);
  TakeNonZero(key, "DeviceAgingTime", &settings.device_aging_time);
  if (key.GetValueType("IWversion") != 0) {
    const double version = DecimalNumber(key.GetString("IWversion", ""));
    // DecimalNumber gives 0 for unreadable text, so such a value keeps the default.
    if (version > 0) settings.iw_version = version;
  }
  TakeNonZero(key, "Nw16helperTimeout", &settings.nw16helper_timeout);
  TakeNonZero(key, "DebugMode", &settings.debug_mode);
  TakeSwitch(key, "EnableSNMP", &settings.enable_snmp);
  TakeSwitch(key, "EnableQNSN", &settings.enable_qnsn);
  TakeSwitch(key, "EnableQNPC", &settings.enable_qnpc);
  TakeSwitch(key, "EnableRIRO", &settings.enable_riro);
  return settings;
}

std::uint32_t CachePeriodSeconds(std::uint32_t milliseconds) {
  // The division drops the remainder: 1999 gives 1 and 120000 gives 120.
  return milliseconds < 1000 ? 1 : milliseconds / 1000;
}

}  // namespace ipxlink
