/*
 * Writes the dump text through Write, which does nothing when the file could not be created, so
 * the other methods need no check before writing.
 */
#include "core/debug_dump.h"

#include <cstdio>

#include "platform/files.h"

namespace wardex {

// FILE_SHARE_READ lets the dump be opened for reading while the agent runs.
DebugDumpFile::DebugDumpFile(const char* path)
    : file_(CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {
  Write("PacketNo.\t\tKlrrPID\t\tCommand\t\tChannel\t\tReturnValue\t\tStatus\t\tMSPID\n");
}

DebugDumpFile::~DebugDumpFile() {
  if (open()) CloseHandle(file_);
}

void DebugDumpFile::Write(const std::string& text) {
  if (!open()) return;
  DWORD written = 0;
  WriteFile(file_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void DebugDumpFile::WriteList(const PacketList& list) {
  unsigned position = 0;
  for (const auto& record : list) {
    char line[160];
    // All numbers are hexadecimal: command 33 appears as 21, a ReturnValue of -1 as ffffffff.
    std::snprintf(line, sizeof line, "\t\t%2x\t\t%4x\t\t%4x\t%8x\t%8x\t\t%2x\t%8x\n", position++, record.KlrrPID,
                  record.Command, record.Channel, static_cast<unsigned>(record.ReturnValue), record.Status,
                  record.MSPID);
    Write(line);
  }
  // Flushed per list, so the lines survive if the process ends abruptly.
  if (!list.empty() && open()) FlushFileBuffers(file_);
}

void DebugDumpFile::Dump(const char* text, const PacketList& list1, const PacketList& list2) {
  Write(std::string("[") + text + "]\n");
  Write("List1\n");
  WriteList(list1);
  Write("List2\n");
  WriteList(list2);
}

}  // namespace wardex
