// Window wrappers: handle maps, subclassing, objects deleted inside their
// own handlers, modal loops and command-UI of child controls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework_fixture.h"
#include "platform/ui/input.h"

using framework::testing::Calls;
using framework::testing::FrameworkTest;

namespace {

class HandleMaps : public FrameworkTest {};

TEST_F(HandleMaps, OnlyAttachedWindowsHavePermanentWrappersAndTemporaryOnesOwnNothing) {
  // Made with the plain API call, so no wrapper is registered for it; only the window class comes
  // from the framework.
  HWND plain = CreateWindowExA(0, AfxDefaultWndClass(), "plain", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(CWnd::FromHandlePermanent(plain), nullptr);
  CWnd* temporary = CWnd::FromHandle(plain);
  ASSERT_NE(temporary, nullptr);
  EXPECT_EQ(temporary->m_hWnd, plain);
  EXPECT_EQ(CWnd::FromHandle(plain), temporary) << "one temporary wrapper per handle and thread";
  // Deletes the temporary wrappers, so the pointer temporary must not be used from here on.
  CWnd::DeleteTempMap();
  EXPECT_TRUE(IsWindow(plain)) << "a temporary wrapper never destroys its window";

  {
    CWnd owner;
    ASSERT_TRUE(owner.Attach(plain));
    // The permanent wrapper takes precedence: FromHandle now returns owner itself and makes no new
    // temporary.
    EXPECT_EQ(CWnd::FromHandle(plain), &owner);
    EXPECT_FALSE(CWnd().Attach(nullptr));
  }
  EXPECT_FALSE(IsWindow(plain)) << "an attached wrapper destroys its window when it goes";
  EXPECT_EQ(CWnd::FromHandlePermanent(plain), nullptr);
}

// A button wrapper that sees the button's mouse input before the button does.
class CWatchedButton : public CWnd {
 public:
  // Handlers append to the shared log Calls(), and the tests compare the whole list, so the order
  // of entries matters as much as their presence.
  void OnLButtonDown(UINT flags, CPoint point) {
    Calls().push_back("wrapper:down");
    // Passes the press on to the button's own procedure. Without it the button would not see the
    // press, and the parent would get no click.
    CWnd::OnLButtonDown(flags, point);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CWatchedButton, CWnd)
  ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

class CButtonParent : public CWnd {
 public:
  // The wrapper that OnClicked deletes, or null to leave the control alone. It must have been made
  // with new.
  CWnd* delete_on_click = nullptr;
  void OnClicked() {
    Calls().push_back("parent:clicked");
    if (delete_on_click != nullptr) {
      // The control goes while its own click is still being handled.
      delete delete_on_click;
      // Cleared so that a later click cannot delete the same object twice.
      delete_on_click = nullptr;
    }
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CButtonParent, CWnd)
  ON_BN_CLICKED(7, OnClicked)
END_MESSAGE_MAP()

POINT CentreOnScreen(HWND window) {
  RECT rect;
  // Gives screen coordinates, which is what the injected clicks are aimed with.
  GetWindowRect(window, &rect);
  return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// Dispatches what is queued and returns once the queue is empty, where GetMessage would block.
// Tests call it after injecting input, so that the handlers have run before the log is compared.
void PumpPending() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

TEST_F(HandleMaps, ASubclassedDialogItemSeesItsInputAndTheControlStillWorks) {
  CButtonParent parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, "parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200, nullptr,
                              nullptr));
  // For a child window the menu argument is its control id: this 7 is what SubclassDlgItem looks
  // up and what the parent's ON_BN_CLICKED entry matches.
  HWND button = CreateWindowExA(0, "Button", "Press", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 80, 24,
                                parent.m_hWnd, reinterpret_cast<HMENU>(7), nullptr, nullptr);
  ASSERT_NE(button, nullptr);
  CWatchedButton wrapper;
  ASSERT_TRUE(wrapper.SubclassDlgItem(7, &parent));
  EXPECT_EQ(wrapper.m_hWnd, button);
  EXPECT_EQ(CWnd::FromHandlePermanent(button), &wrapper);
  EXPECT_FALSE(CWatchedButton().SubclassDlgItem(8, &parent)) << "no such item";

  // The press reaches the wrapper first, then the button; on release the button notifies its
  // parent. That gives "wrapper:down" before "parent:clicked".
  platform::ui::InjectClick(CentreOnScreen(button));
  PumpPending();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"wrapper:down", "parent:clicked"}));

  // Handed back, the button works without the wrapper.
  Calls().clear();
  // Returns the handle and leaves the window alive, so the second click takes the same path
  // without the wrapper's entry.
  EXPECT_EQ(wrapper.UnsubclassWindow(), button);
  platform::ui::InjectClick(CentreOnScreen(button));
  PumpPending();
  EXPECT_EQ(Calls(), std::vector<std::string>{"parent:clicked"});
}

// The parent's handler runs inside the button's own mouse handling, which was entered through the
// wrapper. Deleting the wrapper there destroys the button while those calls are still on the
// stack, and they must return without using either.
TEST_F(HandleMaps, AHandlerThatDeletesTheControlDuringItsNotificationIsSafe) {
  CButtonParent parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, "parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200, nullptr,
                              nullptr));
  HWND button = CreateWindowExA(0, "Button", "Press", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 80, 24,
                                parent.m_hWnd, reinterpret_cast<HMENU>(7), nullptr, nullptr);
  // On the heap because the click handler deletes it; the test must not delete it again.
  auto* wrapper = new CWatchedButton;
  ASSERT_TRUE(wrapper->SubclassDlgItem(7, &parent));
  parent.delete_on_click = wrapper;
  platform::ui::InjectClick(CentreOnScreen(button));
  PumpPending();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"wrapper:down", "parent:clicked"}));
  EXPECT_FALSE(IsWindow(button));
  EXPECT_EQ(CWnd::FromHandlePermanent(button), nullptr);
}

// Objects that go inside their own handlers.
class CSelfDeleting : public CWnd {
 public:
  // Needs an object made with new, and nothing may use a member after the delete.
  void OnGo() {
    Calls().push_back("going");
    delete this;
  }
  void OnClose() {
    Calls().push_back("closing");
    DestroyWindow();
  }
  // Only logs and does not delete the object, so a destroyed window leaves its object to whoever
  // made it.
  void PostNcDestroy() override { Calls().push_back("post-nc-destroy"); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CSelfDeleting, CWnd)
  ON_COMMAND(1, OnGo)
  ON_WM_CLOSE()
END_MESSAGE_MAP()

class CClosingFrame : public CFrameWnd {
 public:
  void OnQuit() {
    DestroyWindow();  // the frame deletes itself here
    // The frame object is gone by now. This line works because Calls() is a free function and no
    // member is read.
    Calls().push_back("after destroy");
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CClosingFrame, CFrameWnd)
  ON_COMMAND(2, OnQuit)
END_MESSAGE_MAP()

TEST_F(HandleMaps, AnObjectDeletedInItsOwnHandlerIsNotTouchedAfterwards) {
  auto* window = new CSelfDeleting;
  ASSERT_TRUE(window->CreateEx(0, nullptr, "w", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr));
  // Copied first, because window dangles once the command has been handled, while the handle can
  // still be given to IsWindow.
  HWND handle = window->m_hWnd;
  ::SendMessageA(handle, WM_COMMAND, 1, 0);
  EXPECT_FALSE(IsWindow(handle));
  // Its window went while the object was being destroyed, so the object's
  // own PostNcDestroy no longer ran.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"going"}));

  // On the heap because a frame deletes itself when its window ends; a local object would be
  // destroyed twice.
  auto* frame = new CClosingFrame;
  ASSERT_TRUE(frame->Create(nullptr, "frame", WS_OVERLAPPEDWINDOW, CRect(0, 0, 200, 200)));
  handle = frame->m_hWnd;
  ::SendMessageA(handle, WM_COMMAND, 2, 0);
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_EQ(Calls().back(), "after destroy");
}

// Modal loops.
class CModalFrame : public CFrameWnd {
 public:
  bool delete_in_handler = false;
  // Shows that EndModalLoop only asks for the end: the nested command and the rest of this handler
  // still run, and the loop stops after the return.
  void OnEnd() {
    Calls().push_back("end asked");
    EndModalLoop(5);
    SendMessage(WM_COMMAND, 2, 0);  // a nested handler still runs
    Calls().push_back("handler returns");
  }
  void OnNested() { Calls().push_back("nested"); }
  void OnDestroyMe() { DestroyWindow(); }
  LRESULT OnKickIdle(WPARAM, LPARAM) {
    // The first idle moment: the window has been shown; end from a handler.
    Calls().push_back(IsWindowVisible() ? "idle:shown" : "idle:hidden");
    // Posted, not sent, so that OnEnd runs later from the modal loop's own dispatch and not inside
    // this idle call.
    PostMessage(WM_COMMAND, 1, 0);
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CModalFrame, CFrameWnd)
  ON_MESSAGE(WM_KICKIDLE, OnKickIdle)
  ON_COMMAND(1, OnEnd)
  ON_COMMAND(2, OnNested)
  ON_COMMAND(3, OnDestroyMe)
END_MESSAGE_MAP()

class ModalLoops : public FrameworkTest {};

TEST_F(ModalLoops, EndModalLoopInAHandlerEndsTheLoopWhenTheHandlerReturns) {
  auto* frame = new CModalFrame;
  ASSERT_TRUE(frame->Create(nullptr, "modal", WS_OVERLAPPEDWINDOW, CRect(0, 0, 200, 200)));
  // MLF_SHOWONIDLE shows the frame, created hidden, when the queue first runs empty, so the idle
  // handler already finds it visible. The 5 is the value OnEnd passed to EndModalLoop.
  EXPECT_EQ(frame->RunModalLoop(MLF_SHOWONIDLE), 5);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"idle:shown", "end asked", "nested", "handler returns"}));
  // Ending the loop leaves the window in place; destroying it here also deletes the frame object.
  frame->DestroyWindow();
}

TEST_F(ModalLoops, ALoopWhoseWindowIsDestroyedEndsWithMinusOne) {
  auto* frame = new CModalFrame;  // deleted by its own window's end
  ASSERT_TRUE(frame->Create(nullptr, "modal", WS_OVERLAPPEDWINDOW, CRect(0, 0, 200, 200)));
  // Queued before the loop starts, so the loop itself dispatches it. The frame is deleted during
  // that dispatch, and RunModalLoop must still return without using it.
  frame->PostMessage(WM_COMMAND, 3, 0);
  EXPECT_EQ(frame->RunModalLoop(0), -1);
}

// Command-UI of child controls.
class CControlTarget : public CCmdTarget {
 public:
  void OnUpdateDisabled(CCmdUI* ui) { ui->Enable(FALSE); }
  void OnUpdateChecked(CCmdUI* ui) { ui->SetCheck(1); }
  // Empty on purpose: what counts is that the message map has a command entry for the id, not what
  // the handler does.
  void OnHandled() {}
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CControlTarget, CCmdTarget)
  ON_UPDATE_COMMAND_UI(300, OnUpdateDisabled)
  ON_UPDATE_COMMAND_UI(303, OnUpdateChecked)
  ON_COMMAND(301, OnHandled)
  ON_COMMAND(303, OnHandled)
END_MESSAGE_MAP()

TEST_F(ModalLoops, ControlsFollowTheirCommandUiAndThoseWithoutHandlersAreDisabled) {
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, "parent", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr));
  struct Case {
    int id;
    DWORD style;
    bool enabled;
    LRESULT check;
  } cases[] = {
      {300, BS_PUSHBUTTON, false, BST_UNCHECKED},  // its update handler disables it
      {301, BS_PUSHBUTTON, true, BST_UNCHECKED},   // a command handler and no update handler
      {302, BS_PUSHBUTTON, false, BST_UNCHECKED},  // no handler at all
      {303, BS_CHECKBOX, true, BST_CHECKED},       // checked by its update handler
  };
  // All the buttons start enabled and unchecked, so any difference found later comes from
  // UpdateDialogControls.
  for (const Case& c : cases) {
    ASSERT_NE(CreateWindowExA(0, "Button", "b", WS_CHILD | WS_VISIBLE | c.style, 0, 0, 20, 20, parent.m_hWnd,
                              reinterpret_cast<HMENU>(static_cast<std::intptr_t>(c.id)), nullptr, nullptr),
              nullptr);
  }
  CControlTarget target;
  // TRUE disables controls whose id has no handler in target. Of the four ids this concerns 302
  // alone: 301 has a command entry, and 300 and 303 are decided by their update handlers.
  parent.UpdateDialogControls(&target, TRUE);
  for (const Case& c : cases) {
    HWND control = GetDlgItem(parent.m_hWnd, c.id);
    EXPECT_EQ(IsWindowEnabled(control) != FALSE, c.enabled) << c.id;
    EXPECT_EQ(SendMessageA(control, BM_GETCHECK, 0, 0), c.check) << c.id;
  }
}

// Messages sent down the window tree.
constexpr UINT kTreeMessage = WM_APP + 5;

// Logs the name given to its constructor, not the window text, when the tree message reaches it
// through the message map.
class CTreeWindow : public CWnd {
 public:
  explicit CTreeWindow(std::string name) : name_(std::move(name)) {}
  LRESULT OnTreeMessage(WPARAM, LPARAM) {
    Calls().push_back(name_);
    return 0;
  }
  DECLARE_MESSAGE_MAP()

 private:
  std::string name_;
};
BEGIN_MESSAGE_MAP(CTreeWindow, CWnd)
  ON_MESSAGE(kTreeMessage, OnTreeMessage)
END_MESSAGE_MAP()

LRESULT CALLBACK PlainTreeProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kTreeMessage) {
    char name[32] = {};
    // Plain windows have no wrapper to hold a name, so they log their window text. The buffer
    // takes 31 characters, enough for the names used here.
    GetWindowTextA(window, name, sizeof name);
    Calls().push_back(name);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

TEST_F(HandleMaps, MessagesToDescendantsReachEveryWindowOrOnlyTheFrameworkOnesAtAnyDepth) {
  WNDCLASSA plain_class{};
  plain_class.lpfnWndProc = PlainTreeProcedure;
  plain_class.lpszClassName = "PlainTreeWindow";
  RegisterClassA(&plain_class);
  CWnd top;
  ASSERT_TRUE(top.CreateEx(0, nullptr, "top", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr));
  auto plain = [](const char* name, HWND parent) {
    return CreateWindowExA(0, "PlainTreeWindow", name, WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, parent, nullptr, nullptr,
                           nullptr);
  };
  // Declared after top, so they are destroyed before it, the grandchild first: children go before
  // their parents.
  CTreeWindow framework_child("framework child"), framework_grandchild("framework grandchild");
  ASSERT_TRUE(framework_child.CreateEx(0, nullptr, "framework child", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top.m_hWnd,
                                       nullptr));
  HWND plain_child = plain("plain child", top.m_hWnd);
  ASSERT_NE(plain_child, nullptr);
  // Each branch mixes the two kinds: a plain window below a framework one, and a framework window
  // below a plain one. This tells skipping a window apart from skipping its whole subtree.
  ASSERT_NE(plain("plain grandchild", framework_child.m_hWnd), nullptr);
  ASSERT_TRUE(framework_grandchild.CreateEx(0, nullptr, "framework grandchild", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10,
                                            plain_child, nullptr));

  // The walk goes depth first: a child, then everything below it, then its next sibling. So "plain
  // grandchild" comes before "plain child".
  top.SendMessageToDescendants(kTreeMessage, 0, 0, TRUE);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"framework child", "plain grandchild", "plain child",
                                               "framework grandchild"}));
  Calls().clear();
  // The last argument limits delivery to framework windows. The plain child is passed over, but
  // the walk still goes through it to reach its framework grandchild.
  top.SendMessageToDescendants(kTreeMessage, 0, 0, TRUE, TRUE);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"framework child", "framework grandchild"}));
  Calls().clear();
  top.SendMessageToDescendants(kTreeMessage, 0, 0, FALSE, TRUE);
  EXPECT_EQ(Calls(), std::vector<std::string>{"framework child"}) << "not deep: the children alone";
}

}  // namespace
