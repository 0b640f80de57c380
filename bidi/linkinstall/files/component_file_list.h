// The file lists of a component in the setup package: which files go into
// the installation folder (kind 0) or the system folder (kind 1), and how.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace linkinstall {

class SetupLog;

constexpr int kTargetList = 0;
constexpr int kSystemList = 1;

// The first flag letter: "F" a plain file, "S" a shared file whose count is
// raised, "2" to "9" a shared file whose count is set to that digit.
enum class FileKind : int { kPlain = 0, kShared = 1, kFixedCount = 2 };

struct ComponentFileEntry {
  std::string name;
  BOOL copy = TRUE;               // to be copied in this run
  BOOL inUse = FALSE;             // the installed file met a sharing violation
  BOOL always = FALSE;            // "A": copied even when the installed one is as new
  BOOL recordForInkvigil = FALSE; // "C": also listed in Inkvigil's "Setup.log"
  DWORD count = 0;                // the digit of a "2" to "9" letter
  FileKind kind = FileKind::kPlain;
};

// An entry parsed from its three flag letters; each faulty letter is logged
// and makes the result false.
bool ParseFileFlags(const std::string& name, const std::string& flags, ComponentFileEntry& entry, SetupLog& log);

class ComponentFileList {
 public:
  ComponentFileList() = default;
  ComponentFileList(const ComponentFileList&) = delete;
  ComponentFileList& operator=(const ComponentFileList&) = delete;

  // Fills the list from the section componentName + "_t" or "_s" of
  // sourceDir\Etc\KLAPI.ini. A key list that does not fit leaves it empty; a
  // value that does not fit ends the loading; faulty entries, and entries
  // whose key is not a plain file name, are logged and dropped.
  void Load(const std::string& sourceDir, const std::string& componentName, int kind, SetupLog& log);
  void Append(const ComponentFileEntry& entry);
  // Walks the entries in order while the visitor answers true.
  void ForEach(const std::function<bool(ComponentFileEntry&)>& visitor);
  bool empty();
  size_t size();

 private:
  std::mutex mutex_;
  std::vector<ComponentFileEntry> entries_;
};

}  // namespace linkinstall
