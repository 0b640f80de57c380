// A program built on the framework: its application writes the command line
// it got into C:\fwprogram.txt and ends from InitInstance (FALSE), so the exit
// code is what ExitInstance returns.
#include "platform/files.h"
#include "platform/framework/app.h"
#include "platform/framework/program_entry.h"

namespace {

class CProgramApp : public CWinApp {
 public:
  BOOL InitInstance() override {
    HANDLE file = CreateFileA("C:\\fwprogram.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    DWORD written = 0;
    WriteFile(file, m_lpCmdLine, static_cast<DWORD>(CString(m_lpCmdLine).GetLength()), &written, nullptr);
    CloseHandle(file);
    exit_code_ = 7;
    return FALSE;
  }
  int ExitInstance() override { return exit_code_; }

 private:
  int exit_code_ = 3;
};

CProgramApp the_app;

}  // namespace

const framework::FrameworkProgram framework::kFrameworkProgram{"fwprogram", 1, false};
