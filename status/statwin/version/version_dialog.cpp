/*
 * Fills the version box when it opens. The dispatcher, this module and the receiver are read from
 * their files, the port library from a registry value. The driver key in common_key_ decides where
 * the dispatcher and receiver are looked for. A line whose version is not found keeps its template
 * text.
 */
#include "version/version_dialog.h"

#include "app/common_key_notice.h"
#include "platform/framework/module_state.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "version/file_version.h"

namespace statwin {

namespace {

constexpr const char* kPortLibraryInfoKey = "software\\QUARN\\KLAPIInfo";

std::string ReadText(HKEY root, const std::string& path, const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  char value[MAX_PATH] = {};
  // The last byte is held back and stays zero, so a value stored without a NUL still ends. Data
  // over 259 bytes fails the query and reads as empty.
  DWORD size = sizeof value - 1, type = 0;
  std::string text;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(value), &size) == ERROR_SUCCESS &&
      type == REG_SZ)
    text = value;
  RegCloseKey(key);
  return text;
}

}  // namespace

CVersionDialog::CVersionDialog(std::string common_key, CWnd* parent)
    : CDialog(kTemplate, parent), common_key_(std::move(common_key)) {}

std::string CVersionDialog::InstallFolder() const {
  const std::string folder = common_key_.empty() ? std::string() : ReadText(HKEY_LOCAL_MACHINE, common_key_, "InstallPath");
  // The result ends in a backslash either way, so callers append the bare file name.
  return folder.empty() ? ".\\" : folder + "\\";
}

std::string CVersionDialog::DispatcherPath() const {
  // The box does not end the look-up: with no key, InstallFolder gives ".\" and the current folder
  // is searched.
  if (common_key_.empty()) ShowCommonKeyMissing();
  // A path named in the driver key is taken as it stands.
  const std::string named = common_key_.empty() ? std::string() : ReadText(HKEY_LOCAL_MACHINE, common_key_, "VigilHub");
  if (!named.empty()) return named;
  const std::string path = InstallFolder() + "vigilhub.DLL";
  return FileExists(path.c_str()) ? path : std::string();
}

std::string CVersionDialog::ReceiverPath() const {
  if (common_key_.empty()) ShowCommonKeyMissing();
  const std::string path = InstallFolder() + "vigilrecv.EXE";
  return FileExists(path.c_str()) ? path : std::string();
}

void CVersionDialog::ShowVersion(int line, const std::string& path) {
  std::string version;
  if (!path.empty() && GetFileVersionString(path.c_str(), version)) SetDlgItemText(line, ("Ver. " + version).c_str());
}

BOOL CVersionDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  // Must follow the base call, and runs before the receiver's look-up, which shows a box of its
  // own.
  ShowVersion(kDispatcherLine, DispatcherPath());
  char own[MAX_PATH] = {};
  GetModuleFileNameA(AfxGetInstanceHandle(), own, sizeof own);
  ShowVersion(kStatwinLine, own);
  const std::string port_library = ReadText(HKEY_LOCAL_MACHINE, kPortLibraryInfoKey, "Version");
  if (!port_library.empty()) SetDlgItemText(kPortLibraryLine, ("Ver. " + port_library).c_str());
  ShowVersion(kReceiverLine, ReceiverPath());
  return TRUE;
}

}  // namespace statwin
