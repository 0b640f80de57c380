// The ipxnet program's commands and what they share: strict option reading
// and the stop request of SIGTERM and SIGINT.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ipxnet {

using Words = std::vector<std::string>;

int RunHub(const Words& words);
int RunRouter(const Words& words);
int RunDevices(const Words& words);
int RunSend(const Words& words);
int RunListen(const Words& words);

// "ipxnet: <message>" on standard error; returns 1.
int Fail(const std::string& message);
// "usage: ipxnet <usage>" on standard error; returns 2.
int Usage(const std::string& usage);

// Installs the handlers once; true after SIGTERM or SIGINT arrived.
void WatchStopSignals();
bool StopRequested();

std::optional<double> ParseProbability(const std::string& text);
std::optional<std::uint64_t> ParseUnsigned(const std::string& text, std::uint64_t max);

}  // namespace ipxnet
