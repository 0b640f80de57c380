// The file side of one component: its two lists, where they come from and go
// to, and the checks and copies of the file phase.
#pragma once

#include <string>

#include "files/component_file_list.h"
#include "platform/files.h"
#include "platform/security/security_records.h"
#include "platform/win_types.h"

namespace linkinstall {

struct SetupState;

// The install log's name in the installation folder.
constexpr const char* kInstallLogName = "linkinstall.log";
// What everyone is granted on the installed files, the folder and the log:
// read and execute only. With more, any user could replace the programs the
// agent service runs as LocalSystem, or edit the log that drives an
// administrator's removal.
constexpr DWORD kEveryoneFileAccess = GENERIC_READ | GENERIC_EXECUTE;

struct ComponentFiles {
  std::string name;    // the lists' sections are name + "_t" and name + "_s"
  std::string folder;  // the package folders are folder + "_t" and "_s"; empty: the package folder
  ComponentFileList targetFiles;
  ComponentFileList systemFiles;
  BOOL fileInUse = FALSE;         // a file of it that must be replaced is in use
  BOOL replaceAtRestart = FALSE;  // all its files to be replaced wait for the next restart

  ComponentFileList& List(int kind) { return kind == kTargetList ? targetFiles : systemFiles; }
};

// Where a list's files come from and go to.
std::string SourceDirectory(const ComponentFiles& component, int kind, const SetupState& state);
// targetDir, or the system folder ("" when it is unknown).
std::string DestinationDirectory(int kind, const SetupState& state);

// Compares each package file with the installed one and marks what to copy;
// FALSE when a package file is missing.
BOOL CheckFiles(ComponentFiles& component, int kind, SetupState& state);
// Copies the marked files and records every directory and file in the install
// log. `everyone` is the identifier to grant read and execute on each file,
// or null when no grants are made.
BOOL InstallFiles(ComponentFiles& component, int kind, SetupState& state, PSID everyone);
// Raises or sets the shared-use count of directory\name.
BOOL UpdateSharedCount(const std::string& directory, const ComponentFileEntry& entry, BOOL newFile, SetupState& state);

}  // namespace linkinstall
