// Framework dialogs: templates from the resource module or the program,
// data exchange, the default button, Escape and the close box, EndDialog
// during initialisation, an owner that dies, and commands that go on to the
// application.
#include <gtest/gtest.h>

#include <functional>

#include "framework_fixture.h"
#include "platform/framework/dialog.h"
#include "platform/modules.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/input.h"

using framework::testing::Calls;
using framework::testing::FrameworkTest;

namespace {

constexpr UINT kGoToTemplate = 165;
constexpr UINT kOptionsTemplate = 170;

// A dialog that runs one scripted step at each idle moment of its loop.
class CScriptedDialog : public CDialog {
 public:
  using CDialog::CDialog;
  // Steps have to be queued before DoModal is called, because the modal loop that runs them lives
  // inside that call. Each one runs once, since next_step only moves forward.
  std::vector<std::function<void(CScriptedDialog&)>> steps;
  size_t next_step = 0;
  LRESULT OnKickIdle(WPARAM, LPARAM) {
    // The index moves on before the step is called, so a step that pumps messages and lands here
    // again gets its successor and not itself. With the list used up, the dialog just waits for
    // input.
    if (next_step < steps.size()) steps[next_step++](*this);
    return 0;
  }
  // Focus moves first so that a key injected afterwards goes to this control. Setting the text
  // replaces whatever an earlier step left there.
  void Type(int id, LPCSTR text) {
    GetDlgItem(id)->SetFocus();
    SetDlgItemText(id, text);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CScriptedDialog, CDialog)
  ON_MESSAGE(WM_KICKIDLE, OnKickIdle)
END_MESSAGE_MAP()

// The go-to-page dialog as the preview uses it.
class CGoToDialog : public CScriptedDialog {
 public:
  explicit CGoToDialog(CWnd* parent = nullptr) : CScriptedDialog(kGoToTemplate, parent) {}
  UINT page = 0;
  UINT pages = 20;
  // Serves both directions: the initial exchange writes page to the control, and UpdateData(TRUE)
  // reads the control back into page.
  void DoDataExchange(CDataExchange* exchange) override { DDX_Text(exchange, 1007, page); }
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // Has to follow the base call, whose data exchange has just written the initial page, 0, into
    // the control.
    SetDlgItemText(1007, "");
    return TRUE;
  }
  void OnGo() {
    BOOL number = FALSE;
    // The last argument asks for an unsigned reading. Text that is no number, such as "abc",
    // yields 0, which the range check below refuses, so the number flag need not be looked at.
    page = ::GetDlgItemInt(m_hWnd, 1007, &number, FALSE);
    Calls().push_back("go:" + std::to_string(page));
    // Both ends count as valid: with 20 pages, 20 is accepted while 0 and 21 are refused. A
    // refused page leaves the dialog open with its text selected, so the next typing replaces it.
    if (page >= 1 && page <= pages) {
      // EndDialog reads no controls itself, so the exchange is asked for here, while they still
      // exist.
      UpdateData(TRUE);
      EndDialog(IDOK);
      return;
    }
    ::SendDlgItemMessageA(m_hWnd, 1007, EM_SETSEL, 0, -1);
    GetDlgItem(1007)->SetFocus();
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CGoToDialog, CScriptedDialog)
  ON_BN_CLICKED(1008, OnGo)
END_MESSAGE_MAP()

class Dialogs : public FrameworkTest {};

TEST_F(Dialogs, EnterPressesTheDefaultButtonAndOnlyAValidPageEndsTheDialog) {
  CGoToDialog dialog;
  for (const char* text : {"abc", "0", "21", "20"}) {
    // The text pointer is captured by value because the step runs later, inside DoModal, when the
    // loop variable is gone. Enter leads to OnGo, which logs the page it read.
    dialog.steps.push_back([text](CScriptedDialog& d) {
      d.Type(1007, text);
      platform::ui::InjectKeyPress(VK_RETURN);
    });
  }
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"go:0", "go:0", "go:21", "go:20"}));
  EXPECT_EQ(dialog.page, 20u);
  EXPECT_EQ(dialog.m_hWnd, nullptr) << "the dialog's window is gone after DoModal";
}

TEST_F(Dialogs, EscapeAndTheCloseBoxGiveCancel) {
  // The two message cases post and do not send, so the step has returned to the loop before the
  // dialog starts to close.
  struct Case {
    const char* name;
    std::function<void(CScriptedDialog&)> act;
  } cases[] = {
      {"escape", [](CScriptedDialog&) { platform::ui::InjectKeyPress(VK_ESCAPE); }},
      {"close box", [](CScriptedDialog& d) { d.PostMessage(WM_CLOSE); }},
      {"cancel button", [](CScriptedDialog& d) { d.PostMessage(WM_COMMAND, IDCANCEL, 0); }},
  };
  for (const Case& c : cases) {
    CGoToDialog dialog;
    dialog.steps.push_back(c.act);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL) << c.name;
  }
}

class CEndsAtOnce : public CDialog {
 public:
  CEndsAtOnce() : CDialog(kGoToTemplate) {}
  BOOL OnInitDialog() override {
    // The base OnInitDialog is skipped, and the 7 has to come out of DoModal unchanged. The log
    // staying empty shows that no WM_SHOWWINDOW with a true flag arrived.
    EndDialog(7);
    return TRUE;
  }
  void OnShowWindow(BOOL show, UINT status) {
    if (show) Calls().push_back("shown");
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CEndsAtOnce, CDialog)
  ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

TEST_F(Dialogs, EndDialogDuringInitialisationReturnsWithoutShowing) {
  CEndsAtOnce dialog;
  EXPECT_EQ(dialog.DoModal(), 7);
  EXPECT_TRUE(Calls().empty());
}

class COptionsDialog : public CScriptedDialog {
 public:
  COptionsDialog() : CScriptedDialog(kOptionsTemplate) {}
  int checked = 1;
  CString text = "hello";
  CWnd check_box;
  void DoDataExchange(CDataExchange* exchange) override {
    // The first exchange attaches check_box to the control. The later one, on OK, finds it
    // attached already and only the values below it move.
    DDX_Control(exchange, 1010, check_box);
    DDX_Check(exchange, 1010, checked);
    DDX_Text(exchange, 1011, text);
  }
};

TEST_F(Dialogs, DataExchangeFillsTheControlsAndReadsThemBackOnOk) {
  COptionsDialog dialog;
  dialog.steps.push_back([](CScriptedDialog& d) {
    Calls().push_back("check:" + std::to_string(d.SendDlgItemMessage(1010, BM_GETCHECK, 0, 0)));
    CString shown;
    d.GetDlgItemText(1011, shown);
    Calls().push_back("text:" + shown.str());
    EXPECT_EQ(CWnd::FromHandlePermanent(::GetDlgItem(d.m_hWnd, 1010)), &static_cast<COptionsDialog&>(d).check_box);
    d.SendDlgItemMessage(1010, BM_SETCHECK, BST_UNCHECKED, 0);
    d.Type(1011, "bye");
    // Enter ends the dialog through OK, whose exchange copies the cleared box and "bye" into the
    // members checked after DoModal.
    platform::ui::InjectKeyPress(VK_RETURN);
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"check:1", "text:hello"}));
  EXPECT_EQ(dialog.checked, 0);
  EXPECT_STREQ(dialog.text, "bye");
}

TEST_F(Dialogs, ATemplateMissingFromTheResourceLibraryComesFromTheProgram) {
  platform::testing::InstallBuiltModules();
  // Loaded as a data file, the library offers its resources but none of its code is run.
  HMODULE library = LoadLibraryExA("fwfirst.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(library, nullptr);
  AfxSetResourceHandle(library);
  CGoToDialog dialog;
  dialog.steps.push_back([](CScriptedDialog& d) { d.PostMessage(WM_COMMAND, IDCANCEL, 0); });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  CDialog missing(999);
  EXPECT_EQ(missing.DoModal(), -1) << "a template nowhere fails the run";
  // The resource handle is shared framework state, so it is reset before the library is freed.
  // Otherwise later lookups would go to an unloaded module.
  AfxSetResourceHandle(nullptr);
  FreeLibrary(library);
}

TEST_F(Dialogs, ADialogWhoseOwnerDiesEndsWithoutTouchingTheOwner) {
  // Allocated on the heap because the step below deletes it while DoModal is still running.
  auto* owner = new CWnd;
  ASSERT_TRUE(owner->CreateEx(0, nullptr, "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
  CGoToDialog dialog(owner);
  dialog.steps.push_back([owner](CScriptedDialog& d) {
    EXPECT_FALSE(owner->IsWindowEnabled()) << "the owner is disabled while the dialog runs";
    delete owner;  // destroys the owner, and with it the dialog it owns
  });
  // The dialog went away without an EndDialog call to supply a result, so the run reports -1.
  EXPECT_EQ(dialog.DoModal(), -1);
  EXPECT_EQ(dialog.m_hWnd, nullptr);
}

class CHelpApp : public CWinApp {
 public:
  void OnHelp() { Calls().push_back("app:help"); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CHelpApp, CWinApp)
  ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

TEST_F(Dialogs, CommandsADialogDoesNotHandleGoOnToTheApplication) {
  // Constructing a CWinApp makes it the current application, which is where command routing ends,
  // so it has to exist before the dialog runs.
  CHelpApp app;
  CGoToDialog dialog;
  dialog.steps.push_back([](CScriptedDialog& d) {
    // Sent, not posted, so the whole route has run and the log is written before EndDialog is
    // called.
    d.SendMessage(WM_COMMAND, ID_HELP, 0);
    d.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(Calls(), std::vector<std::string>{"app:help"});
}

}  // namespace
