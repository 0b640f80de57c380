// Recording doubles of the replay engine and print-properties bindings,
// given to the code under test through the binding seam: each records its
// calls as text lines so a test reads what the program asked for.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bindings/print_props_module.h"
#include "bindings/replay_module.h"

namespace jobkeep::testing {

class RecordingReplay : public CReplayModule {
 public:
  ReplayJournalHandle ReplayOpenJournal(ReplayJobHandle, const char* path) override {
    calls.push_back(std::string("open ") + path);
    if (failing_paths.count(path)) return nullptr;
    const auto handle = reinterpret_cast<ReplayJournalHandle>(next_journal++);
    open_journals.insert(handle);
    return handle;
  }
  BOOL ReplayCloseJournal(ReplayJournalHandle journal) override {
    calls.push_back("close " + std::to_string(reinterpret_cast<std::uintptr_t>(journal)));
    return open_journals.erase(journal) == 1;
  }
  BOOL ReplaySetJob(ReplayJobHandle, int command) override {
    calls.push_back("set " + std::to_string(command));
    return 1;
  }

  std::vector<std::string> calls;
  std::set<std::string> failing_paths;
  std::set<ReplayJournalHandle> open_journals;
  std::uintptr_t next_journal = 0x100;
};

// Options 0 to 24 from a table (4-byte values, or bytes for the larger ones).
class RecordingPrintProps : public CPrintPropsModule {
 public:
  HGLOBAL CreatePrintProperties(LPCSTR path) override {
    calls.push_back(std::string("create ") + (path ? path : "(null)"));
    if (!readable) return nullptr;
    ++live;
    return reinterpret_cast<HGLOBAL>(0x1000 + created++);
  }
  BOOL ReleasePrintProperties(HGLOBAL) override {
    calls.push_back("release");
    --live;
    return 1;
  }
  int Get_ReplayOption(HGLOBAL, int id, int, LPVOID out, int size) override {
    auto found = options.find(id);
    if (found == options.end() || static_cast<int>(found->second.size()) > size) return -1;
    std::memcpy(out, found->second.data(), found->second.size());
    return static_cast<int>(found->second.size());
  }
  int Set_ReplayOption(HGLOBAL, int id, int variant, LPVOID in, int size) override {
    std::string line = "set " + std::to_string(id) + " form " + std::to_string(variant) + " size " +
                       std::to_string(size);
    if (size == 4) {
      std::int32_t value = 0;
      std::memcpy(&value, in, 4);
      line += " = " + std::to_string(value);
    }
    calls.push_back(line);
    return size;
  }
  void SetOption(int id, std::int32_t value) {
    options[id].assign(reinterpret_cast<const BYTE*>(&value), reinterpret_cast<const BYTE*>(&value) + 4);
  }

  bool readable = true;
  std::map<int, std::vector<BYTE>> options;
  std::vector<std::string> calls;
  int created = 0;
  int live = 0;
};

// Properties handles kept as they are and every pair of properties the same:
// a job's sheets then share one set of options.
class PassThroughPrintProps : public RecordingPrintProps {
 public:
  HGLOBAL CopyPrintProperties(HGLOBAL handle) override { return handle; }
  BOOL IsSameProperty(HGLOBAL, HGLOBAL, int) override { return TRUE; }
};

}  // namespace jobkeep::testing
