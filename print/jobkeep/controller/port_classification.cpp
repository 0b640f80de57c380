/*
 * Decides whether an output name means a printer port or a file. ClassifyPort compares the name
 * with the spooler's port list and gives 1 for a local port, -1 for a network one and 0 for a
 * file. The other two functions judge a name by its form alone, without asking the spooler.
 */
#include "controller/port_classification.h"

#include <cstring>
#include <vector>

#include "platform/errors.h"
#include "platform/last_error.h"
#include "platform/network_connections.h"

namespace jobkeep {
namespace {

bool SameIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    if (lower(static_cast<unsigned char>(*a)) != lower(static_cast<unsigned char>(*b))) return false;
    if (*a == '\0') return true;
  }
}

// The spooler's port names, empty when they cannot be listed.
std::vector<std::string> SpoolerPorts(CSpoolIoModule& io) {
  DWORD needed = 0;
  DWORD returned = 0;
  io.SplEnumPorts(nullptr, 1, nullptr, 0, &needed, &returned);
  if (needed == 0) return {};
  // Whole 8-byte units keep the records aligned: 20 bytes needed become 3 units.
  std::vector<std::uint64_t> buffer((needed + 7) / 8);
  if (!io.SplEnumPorts(nullptr, 1, reinterpret_cast<LPBYTE>(buffer.data()), needed, &needed, &returned)) return {};
  // The spooler fills the records and the texts they point at within the buffer.
  const std::size_t fits = needed / sizeof(PORT_INFO_1A);
  // Keeps the loop below within the records the buffer can hold.
  if (returned > fits) returned = static_cast<DWORD>(fits);
  std::vector<std::string> names;
  const auto* ports = reinterpret_cast<const PORT_INFO_1A*>(buffer.data());
  for (DWORD i = 0; i < returned; ++i) names.emplace_back(ports[i].pName != nullptr ? ports[i].pName : "");
  return names;
}

}  // namespace

PortClassification ClassifyPort(const char* output_name, CSpoolIoModule& io) {
  if (output_name == nullptr) return {"", 0};
  if (output_name[0] == '\\' && output_name[1] == '\\') return {output_name, -1};
  std::string with_colon = output_name;
  // Lets "lpt1" match "LPT1:" and "file" match "FILE:".
  if (with_colon.empty() || with_colon.back() != ':') with_colon += ':';
  if (SameIgnoringCase(with_colon.c_str(), "FILE:")) return {"FILE:", 0};
  for (const std::string& port : SpoolerPorts(io)) {
    if (SameIgnoringCase(port.c_str(), "FILE:")) continue;
    if (!SameIgnoringCase(port.c_str(), with_colon.c_str()) && !SameIgnoringCase(port.c_str(), output_name)) continue;
    char remote[MAX_PATH + 1] = {};
    DWORD length = sizeof remote;
    const DWORD result = WNetGetConnectionA(port.c_str(), remote, &length);
    // These two errors mean that the device has no network connection; any other result, success
    // included, gives -1.
    const bool local = result == ERROR_BAD_DEVICE || result == ERROR_NOT_CONNECTED;
    return {port, local ? 1 : -1};
  }
  // A name that matches no port is kept as given and treated as a file.
  return {output_name, 0};
}

bool HasPortForm(const std::string& output_name) {
  // Three characters at least, so a bare drive such as "C:" is not a port.
  if (output_name.size() < 3 || output_name.back() != ':') return false;
  if (output_name.find_first_of("\\/") != std::string::npos) return false;
  return !IsOutputFileName(output_name.c_str());
}

bool IsOutputFileName(const char* output_name) {
  if (output_name == nullptr) return false;
  for (int i = 0; i < 4; ++i) {
    char c = output_name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // A short name stops here at its terminator, so nothing past its end is read.
    if (c != "FILE"[i]) return false;
  }
  const char* rest = output_name + 4;
  // "FILE" and "FILE:" pass in any case; "FILE:x" does not.
  return rest[0] == '\0' || (rest[0] == ':' && rest[1] == '\0');
}

}  // namespace jobkeep
