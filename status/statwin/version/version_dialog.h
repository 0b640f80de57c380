// CVersionDialog: the versions of the status path's components (the
// dispatcher library, statwin, the port library and the receiver program) on
// template 104 of the current resource module.
#pragma once

#include <string>

#include "platform/framework/dialog.h"

namespace statwin {

class CVersionDialog : public CDialog {
 public:
  static constexpr UINT kTemplate = 104;
  static constexpr int kDispatcherLine = 290;
  static constexpr int kStatwinLine = 291;
  static constexpr int kPortLibraryLine = 292;
  static constexpr int kReceiverLine = 293;

  // common_key: the printer's driver key (HKEY_LOCAL_MACHINE), which names
  // where the components are installed.
  explicit CVersionDialog(std::string common_key, CWnd* parent = nullptr);

 protected:
  BOOL OnInitDialog() override;

 private:
  std::string DispatcherPath() const;
  std::string ReceiverPath() const;
  std::string InstallFolder() const;
  void ShowVersion(int line, const std::string& path);

  std::string common_key_;
};

}  // namespace statwin
