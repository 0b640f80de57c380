// The agent's list dump file: a header line, then at every dump point the
// point's name and one line per record of each list.
#pragma once

#include <string>

#include "core/packet_info.h"
#include "platform/win_types.h"

namespace wardex {

inline constexpr char kDebugDumpPath[] = "c:\\agentdbg\\WardexDebug.txt";

class DebugDumpFile {
 public:
  // Creates (truncates) the file and writes the header; closed when that fails.
  explicit DebugDumpFile(const char* path = kDebugDumpPath);
  ~DebugDumpFile();
  DebugDumpFile(const DebugDumpFile&) = delete;
  DebugDumpFile& operator=(const DebugDumpFile&) = delete;

  bool open() const { return file_ != INVALID_HANDLE_VALUE; }
  void Dump(const char* text, const PacketList& list1, const PacketList& list2);

 private:
  void Write(const std::string& text);
  void WriteList(const PacketList& list);

  HANDLE file_;
};

}  // namespace wardex
