// What the ipxnet commands share: messages, strict numbers and the stop request.
#include <csignal>
#include <cstdlib>
#include <string>

#include "commands.h"
#include "common/toolsupport/messages.h"

namespace ipxnet {
namespace {

// Turns option text into checked numbers, and turns SIGTERM and SIGINT into a flag that the
// command loops poll, so that they leave their loop and still run their closing steps.
volatile std::sig_atomic_t stop_requested = 0;
extern "C" void OnStopSignal(int) { stop_requested = 1; }

}  // namespace

int Fail(const std::string& message) { return toolsupport::Fail("ipxnet", message); }
int Usage(const std::string& usage) { return toolsupport::Usage("ipxnet " + usage); }

void WatchStopSignals() {
  std::signal(SIGTERM, OnStopSignal);
  std::signal(SIGINT, OnStopSignal);
}
bool StopRequested() { return stop_requested != 0; }

std::optional<double> ParseProbability(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The range test is negated so that NaN, which strtod accepts, is refused too; the end test
  // refuses trailing text such as 0.5x.
  if (end != text.c_str() + text.size() || !(value >= 0.0 && value <= 1.0)) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> ParseUnsigned(const std::string& text, std::uint64_t max) {
  // Nineteen digits stay below 2^64, so value cannot wrap before it is compared with max.
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > max) return std::nullopt;
  return value;
}

}  // namespace ipxnet

