// The files exchanged with the NetWare 16-bit helper: the parameter file
// PARAM16B that names the queue, and the answer file PSQUE.DAT whose blocks
// give the print server and port of a queue.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bytes/block_file.h"

namespace ipxlink {

constexpr char kParameterFileName[] = "PARAM16B";
constexpr char kAnswerFileName[] = "PSQUE.DAT";
constexpr char kSapFileName[] = "PSSAP.DAT";

// "1", a blank and the queue path in double quotes, with 1B before each
// double quote inside the path; no line end.
std::string ParameterFileText(std::string_view queue_path);

struct LinkedPrintServer {
  std::string server_name;
  std::uint32_t port = 0;
};

// Reads block after block until one answers for the queue: QueuePath equal to
// it without regard to case, ServerName, and Port whose first byte (byte-text
// notation) is the port. False when none does.
bool ReadAnswerBlocks(BlockFile& file, std::string_view queue_path, LinkedPrintServer* answer);

}  // namespace ipxlink
