// The machine-wide registry layout of the bidirectional stack: every key and
// value that the stack's installer writes, with its type, the value written
// and its writer, as one table that the installer, the agent, the IPX
// provider and the request router stand-in all read. Keys lie under
// HKEY_LOCAL_MACHINE.
#pragma once

#include <span>
#include <string_view>

#include "platform/win_types.h"

namespace stacklayout {

inline constexpr char kRouterKey[] = "Software\\QUARN\\DAReridiv\\KLRequestRouter";
inline constexpr char kSetupKey[] = "Software\\QUARN\\DAReridiv\\Setup";
inline constexpr char kProviderKey[] = "Software\\QUARN\\DAReridiv\\KLProvider";
inline constexpr char kLptKey[] = "Software\\QUARN\\DAReridiv\\KLProvider\\LPT";
inline constexpr char kLptEnvironKey[] = "Software\\QUARN\\DAReridiv\\KLProvider\\LPT\\Environ";
inline constexpr char kIplinkKey[] = "Software\\QUARN\\DAReridiv\\KLProvider\\iplink";
inline constexpr char kIpxKey[] = "Software\\QUARN\\DAReridiv\\KLProvider\\IPX";
inline constexpr char kIpxEnvKey[] = "Software\\QUARN\\DAReridiv\\KLProvider\\IPX\\ENV";
inline constexpr char kShareKey[] = "Software\\QUARN\\DAReridiv\\KLProvider\\SHARE";
inline constexpr char kShareMailslotKey[] = "Software\\QUARN\\DAReridiv\\KLProvider\\SHARE\\Mailslot";
inline constexpr char kAgentKey[] = "SOFTWARE\\QUARN\\DAReridiv\\Wardex";
inline constexpr char kAgentMailslotKey[] = "SOFTWARE\\QUARN\\DAReridiv\\Wardex\\Mailslot";
// The agent's service on Windows NT (wardexnt), as it installs itself and as the installer makes it.
inline constexpr char kAgentServiceName[] = "Wardex";
inline constexpr char kAgentServiceDisplayName[] = "Quarn Printer Wardex";
inline constexpr char kRunServicesKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices";
inline constexpr char kInstallRecordKey[] = "Software\\QUARN\\KLAPIInfo";
inline constexpr char kAppNamesKey[] = "Software\\QUARN\\KLAPIInfo\\AppNames";
inline constexpr char kSharedDllsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

// The router's numbered provider routes ("KLP01" .. "KLP99").
inline constexpr char kRouteValueFormat[] = "KLP%02d";
inline constexpr char kQueueMaxValue[] = "QueueMax";
inline constexpr char kShareBuffersValue[] = "ShareBuffers";
inline constexpr char kExePathValue[] = "EXEPath";
inline constexpr char kProviderPathValue[] = "Path";

enum class ValueType { kText, kDword };

// Which Windows family the value is written on.
enum class Family { kBoth, kWindows9x, kWindowsNt };

struct LayoutValue {
  const char* key;
  // A name with "%02d" stands for a numbered family of values, from first_number to last_number.
  const char* name;
  ValueType type;
  // Text values: the text written, after the installation directory when under_target_dir is set.
  const char* text;
  bool under_target_dir;
  // DWORD values: the number written.
  DWORD number;
  // The installer's component or phase that writes it ("BASE" is the installation record of every run).
  const char* writer;
  Family family;
  int first_number;
  int last_number;
};

// Every value of the layout, keys in the order above.
std::span<const LayoutValue> Values();

// The entry of this key and value name (both compared without regard to
// case; a numbered name matches its family), or nullptr.
const LayoutValue* Find(std::string_view key, std::string_view name);

// The sizes of the router's shared queues and data-buffer area, as the router
// and every client use them: 0 (or a missing value) gives the default, and
// larger values are held to what a 32-bit mapping size can carry.
inline constexpr DWORD kDefaultQueueMax = 64;
inline constexpr DWORD kDefaultShareBuffers = 200;
inline constexpr DWORD kLargestQueueMax = 4096;
inline constexpr DWORD kLargestShareBuffers = 65536;

struct QueueSizes {
  DWORD queue_max;
  DWORD share_buffers;
};

// raw_* are the values read (0 when missing).
QueueSizes ClampQueueSizes(DWORD raw_queue_max, DWORD raw_share_buffers);
// Reads "QueueMax" and "ShareBuffers" of the router's key and clamps them.
QueueSizes ReadQueueSizes();

}  // namespace stacklayout
