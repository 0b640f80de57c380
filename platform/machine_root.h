// The machine root: one host directory that holds a whole emulated machine.
// INKHOST_ROOT names it (a relative name from the current folder of the
// process that reads it); without it a per-user default is used (the embedded
// default). Fixed folders inside it stand for the Windows directories.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

constexpr const char* kMachineRootVariable = "INKHOST_ROOT";
// The root a program was started in, by what the system says its folder is,
// taken as the program starts: a link or a name that later names another
// folder does not move the program there. CreateProcess and the spool
// sender's start put it in every program's start environment, beside the
// root's name and bound to it ("identity@name", MachineRootStartIdentity);
// the power-off and the log-off compare it.
constexpr const char* kMachineRootIdentityVariable = "INKHOST_ROOT_IDENTITY";

// The machine root of this process (read once from the environment unless set).
std::filesystem::path MachineRoot();
// Replaces the machine root for this process and its future children (tests).
void SetMachineRoot(const std::filesystem::path& root);
// The identity of a root's folder as it is now, links followed:
// "device:inode:birth time" where the file system gives the folder's birth
// time, else "device:inode"; nullopt where there is no folder. A folder made
// after a removed one may get its inode again, never its birth time.
std::optional<std::string> MachineRootIdentity(const std::filesystem::path& root);
// What a program started in `root` under that name carries as its root
// identity: the folder's identity bound to the name, "identity@name".
std::optional<std::string> MachineRootStartIdentity(const std::filesystem::path& root);
// Whether a start environment's root identity, taken for the root name
// `root_name` of the same environment, names the folder whose identity is
// `folder` (MachineRootIdentity; nullopt: no folder, which it never names).
// The previous build's form, "device:inode" without a name, names the
// folder of that device and inode. Nullopt when the identity was taken for
// another name (a helper started with the root's name changed, by other
// means than CreateProcess, inherits its starter's): it says nothing then.
std::optional<bool> StartIdentityNamesFolder(std::string_view start_identity, std::string_view root_name,
                                             const std::optional<std::string>& folder);
// Changes whenever SetMachineRoot does, so that per-root state can be cached
// without comparing paths on every call.
std::uint64_t MachineRootGeneration();
// The per-user default root used when INKHOST_ROOT is not set.
std::filesystem::path DefaultMachineRoot();

// Host folders of the fixed Windows places ("C:\WINDOWS", "C:\WINDOWS\SYSTEM", ...).
std::filesystem::path DriveFolder(char drive_letter);  // <root>/drive_c
std::filesystem::path WindowsFolder();                 // C:\WINDOWS
std::filesystem::path SystemFolder();                  // C:\WINDOWS\SYSTEM
std::filesystem::path TempFolder();                    // C:\WINDOWS\TEMP
std::filesystem::path SpoolFolder();                   // C:\WINDOWS\SPOOL\PRINTERS
std::filesystem::path StateFolder();                   // <root>/state: registry, spool database, logs

// Windows spellings of the same places.
constexpr const char* kWindowsDirectory = "C:\\WINDOWS";
constexpr const char* kSystemDirectory = "C:\\WINDOWS\\SYSTEM";
constexpr const char* kTempDirectory = "C:\\WINDOWS\\TEMP\\";
constexpr const char* kSpoolDirectory = "C:\\WINDOWS\\SPOOL\\PRINTERS";

// Creates the root and its fixed folders when missing; true when all exist afterwards.
bool EnsureMachineRootLayout();
// The same, with the host's reason when a folder could not be made.
bool EnsureMachineRootLayout(std::error_code& error);
// Whether the folder `root` holds a machine: a `state` or `drive_c` folder in
// it, which every root made by `machine create` or on first use has. False
// with the system's reason in `error` when that could not be looked at.
bool HoldsMachine(const std::filesystem::path& root, std::error_code& error);
// What a program asks of its machine root, looked at before its first call
// into the platform.
enum class MachineRootUse {
  kReads,   // reads or changes what must exist already: there must be a machine
  kWrites,  // may make the machine on first use
};
// Why the program cannot go on with its machine root, in words naming the
// root's path; empty when it can. A root path that is no folder is refused
// for every use; where the root is missing, or a folder that holds no machine
// (a mistyped root naming a home or project folder), a use that reads is
// refused with "there is no machine at '<root>': `machine create` makes one
// there", so that nothing is made there.
std::string MachineRootProblem(MachineRootUse use);
// Makes `folder` and its parents. When `folder` lies in this process's
// machine root and the root holds no machine yet (it does not exist, or it is
// a folder of something else), the root is made whole first, as
// EnsureMachineRootLayout makes it, so that a root made on first use is never
// a lone state folder.
bool MakeMachineFolder(const std::filesystem::path& folder, std::error_code& error);

// Whether the system lets this process write the machine root and its state
// folder (the registry and the spool database), where they exist: false with
// the system's reason (a read-only file system, a folder without write
// permission) in `error` when it does not.
bool CanWriteMachineRoot(std::error_code& error);

// A short token derived from the root's canonical path, so that runtime objects
// (shared memory, sockets) of two roots never meet.
std::string MachineRootToken();

}  // namespace platform
