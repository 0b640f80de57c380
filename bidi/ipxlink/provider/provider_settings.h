// The provider's settings, read once at load from the provider's ENV key
// (read only); a missing key, an absent value or a value not taken leaves
// the default. Every discovery gets a copy of the whole record.
#pragma once

#include <cstdint>
#include <string>

namespace ipxlink {

struct ProviderSettings {
  std::uint32_t hops = 0;
  std::uint32_t ucast_retry = 3;
  std::uint32_t ucast_timeout = 1000;
  std::uint32_t bcast_retry = 2;
  std::uint32_t bcast_timeout = 1500;
  std::uint32_t bcast_delay = 500;
  std::uint32_t max_bcast = 10;
  std::uint32_t rip_cache_time = 120000;
  std::uint32_t sap_cache_time = 60000;
  std::uint32_t device_cache_time = 90000;
  std::uint32_t device_aging_time = 3600000;
  double iw_version = 5.05;
  std::uint32_t nw16helper_timeout = 30000;
  std::uint32_t debug_mode = 0;
  int enable_snmp = 1;
  int enable_qnsn = 1;
  int enable_qnpc = 1;
  int enable_riro = 1;
};

ProviderSettings ReadProviderSettings();

// The RIP and SAP client's periods in whole seconds; below 1000 ms gives 1 s,
// since the client cannot run with a period of 0.
std::uint32_t CachePeriodSeconds(std::uint32_t milliseconds);

// A decimal number as the C library's atof reads one in the C locale.
double DecimalNumber(const std::string& text);

// The C library's atoi on text (decimal, optional sign, saturated to int).
int DecimalInteger(const char* text);

}  // namespace ipxlink
