#include "common/tracekit/trace_log.h"

#include <filesystem>
#include <fstream>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "platform/machine_root.h"
#include "platform/modules.h"

namespace tracekit {

std::string ProgramName() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::string name = path;
  std::size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name.empty() ? "program" : name;
}

std::string FormatTraceLine(int level, const char* file, int line, std::string_view text) {
  std::string record = std::to_string(level) + " " + (file ? file : "") + ":" + std::to_string(line) + " ";
  record.append(text);
  record += '\n';
  return record;
}

void AppendTraceLines(const std::string& lines) {
  static std::mutex lock;
  // The log stays open for the process (reopened when the machine root changes),
  // so that a traced hot path pays one write per call.
  static std::ofstream out;
  static std::uint64_t opened_for = 0;
  std::lock_guard<std::mutex> hold(lock);
  if (!out.is_open() || opened_for != platform::MachineRootGeneration()) {
    out.close();
    std::filesystem::path folder = platform::StateFolder() / "trace";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    out.open(folder / (ProgramName() + ".log"), std::ios::app | std::ios::binary);
    opened_for = platform::MachineRootGeneration();
  }
  // One write per call in append mode, so that two processes of one program
  // interleave whole lines, and nothing waits in a buffer of ours when the
  // process is killed.
  out.write(lines.data(), static_cast<std::streamsize>(lines.size()));
  out.flush();
}

void WriteTraceLine(int level, const char* file, int line, const std::string& text) {
  AppendTraceLines(FormatTraceLine(level, file, line, text));
}

}  // namespace tracekit
