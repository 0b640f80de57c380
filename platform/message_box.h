// Message boxes never block. Each box is a real dialog ("#32770" with its
// text, icon and buttons; the owner disabled while it lives), answered at its
// first idle moment by the process's responder, else by the UI script
// (platform/ui/responder.h), else by the policy, and logged with its owner,
// caption, text and answer, in the process and in the machine root's
// state/messagebox.log.
//
// Policy, from INKHOST_MSGBOX (or SetMessageBoxAnswers): empty or "default"
// answers the default button; otherwise a comma-separated list of answers
// ("IDOK", "IDCANCEL", "IDYES", "IDNO", "IDABORT", "IDRETRY", "IDIGNORE", or a
// number) used in turn, the last one repeating.
#pragma once

#include <string>
#include <vector>

#include "platform/win_types.h"

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_RETRYCANCEL = 0x00000005;
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr UINT MB_ICONHAND = 0x00000010;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONASTERISK = 0x00000040;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_DEFBUTTON1 = 0x00000000;
constexpr UINT MB_DEFBUTTON2 = 0x00000100;
constexpr UINT MB_DEFBUTTON3 = 0x00000200;
constexpr UINT MB_DEFMASK = 0x00000F00;
constexpr UINT MB_APPLMODAL = 0x00000000;
constexpr UINT MB_SYSTEMMODAL = 0x00001000;
constexpr UINT MB_TASKMODAL = 0x00002000;
constexpr UINT MB_SETFOREGROUND = 0x00010000;
constexpr UINT MB_TOPMOST = 0x00040000;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
inline int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) { return MessageBoxA(owner, text, caption, type); }

namespace platform {

constexpr const char* kMessageBoxPolicyVariable = "INKHOST_MSGBOX";

struct MessageBoxRecord {
  std::uintptr_t owner;
  std::string caption;
  std::string text;
  UINT type;
  int answer;
};

// The boxes shown by this process so far, oldest first.
std::vector<MessageBoxRecord> MessageBoxLog();
void ClearMessageBoxLog();
// Replaces the environment's policy for this process; an empty list restores it.
void SetMessageBoxAnswers(std::vector<int> answers);
// The answer a box of this type gets from its default button.
int DefaultMessageBoxAnswer(UINT type);

}  // namespace platform
