// Message maps chained over three classes, id ranges, user messages,
// reflected notifications, and command routing frame -> view -> application.
#include <gtest/gtest.h>

#include "framework_fixture.h"

using framework::testing::Calls;
using framework::testing::FrameworkTest;

namespace {

constexpr UINT kUserMessage = WM_USER + 7;

// Each handler logs its class and a number, so the log shows which class's entry was chosen and
// not merely that something ran.
class CBaseWnd : public CWnd {
 public:
  void OnBase() { Calls().push_back("base:10"); }
  void OnShared() { Calls().push_back("base:20"); }
  LRESULT OnUser(WPARAM wparam, LPARAM lparam) {
    Calls().push_back("base:user:" + std::to_string(wparam + lparam));
    // An unusual value, so the test can tell that the handler's own result came back through
    // SendMessage.
    return 77;
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CBaseWnd, CWnd)
  ON_COMMAND(10, OnBase)
  ON_COMMAND(20, OnShared)
  ON_MESSAGE(kUserMessage, OnUser)
END_MESSAGE_MAP()

class CMiddleWnd : public CBaseWnd {
 public:
  // One handler serves the ids 100 to 109, so the map passes the id along to tell them apart.
  void OnRange(UINT id) { Calls().push_back("middle:range:" + std::to_string(id)); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CMiddleWnd, CBaseWnd)
  ON_COMMAND_RANGE(100, 109, OnRange)
END_MESSAGE_MAP()

class CLeafWnd : public CMiddleWnd {
 public:
  // Not an override: the function is not virtual, and the base map points at the base's own
  // version. Command 20 comes here only because the leaf's map is searched first.
  void OnShared() { Calls().push_back("leaf:20"); }
  void OnTimer(UINT id) { Calls().push_back("leaf:timer:" + std::to_string(id)); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CLeafWnd, CMiddleWnd)
  ON_COMMAND(20, OnShared)
  ON_COMMAND(105, OnShared)  // the leaf's single id wins over the middle's range
  ON_WM_TIMER()
END_MESSAGE_MAP()

class MessageMaps : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    ASSERT_TRUE(leaf_.CreateEx(0, nullptr, "leaf", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr));
  }
  // The sweep in TearDown destroys the window while this object still exists, since the fixture's
  // members go only afterwards.
  CLeafWnd leaf_;
};

TEST_F(MessageMaps, CommandsFindTheMostDerivedEntryOfTheChain) {
  struct Case {
    UINT id;
    const char* handled_by;  // nullptr: no handler anywhere
  } cases[] = {
      {10, "base:10"},           // only the base class has it
      {20, "leaf:20"},           // the leaf overrides the base
      {100, "middle:range:100"}, // first id of the range
      {109, "middle:range:109"}, // last id of the range
      {105, "leaf:20"},          // a single id of the leaf inside the middle's range
      {110, nullptr},            // just past the range
      {99, nullptr},
  };
  for (const Case& c : cases) {
    Calls().clear();
    // A zero high word and a zero lparam mark this as a menu command, not a control's
    // notification.
    LRESULT handled = leaf_.SendMessage(WM_COMMAND, c.id, 0);
    if (c.handled_by == nullptr) {
      EXPECT_TRUE(Calls().empty()) << c.id;
    } else {
      // The log names the handler, not the command: 105 gives "leaf:20" because it shares OnShared
      // with 20.
      EXPECT_EQ(Calls(), std::vector<std::string>{c.handled_by}) << c.id;
      EXPECT_EQ(handled, 1) << c.id;
    }
  }
}

TEST_F(MessageMaps, UserMessagesAndWindowMessagesReachTheirHandlers) {
  // The handler adds both parameters, so 3 and 4 appear in the log as 7, which shows that neither
  // was lost.
  EXPECT_EQ(leaf_.SendMessage(kUserMessage, 3, 4), 77);
  leaf_.SendMessage(WM_TIMER, 9, 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"base:user:7", "leaf:timer:9"}));
  // A message without an entry gets the default handling.
  leaf_.SetWindowText("renamed");
  CString text;
  leaf_.GetWindowText(text);
  EXPECT_STREQ(text, "renamed");
}

TEST_F(MessageMaps, AHandlerIsFoundWithoutRunningWhenOnlyAskedFor) {
  AFX_CMDHANDLERINFO info{nullptr, nullptr};
  // With a handler info passed in, OnCmdMsg only fills it and calls nothing. Id 104 is found in
  // the middle class's range, yet the target is the leaf object itself.
  EXPECT_TRUE(leaf_.OnCmdMsg(104, CN_COMMAND, nullptr, &info));
  EXPECT_EQ(info.pTarget, &leaf_);
  EXPECT_TRUE(Calls().empty());
  EXPECT_FALSE(leaf_.OnCmdMsg(111, CN_COMMAND, nullptr, &info));
}

// Reflection: a control's own class may handle the notification it sends.
constexpr UINT kCustomCode = 0xFF00;  // a notification code of our own
constexpr int kChildId = 501;

// Handles its own notifications when the parent reflects them, and can decline WM_NOTIFY so that
// the parent's entry gets its turn.
class CReflectingChild : public CWnd {
 public:
  bool take_notify = true;
  void OnReflectedNotify(NMHDR* header, LRESULT* result) {
    Calls().push_back("child:notify");
    *result = 33;
  }
  void OnReflectedClick() { Calls().push_back("child:clicked"); }
  BOOL OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override {
    // FALSE means not handled, so the parent goes on to its own map. Clicks arrive as WM_COMMAND
    // and are still reflected whatever the flag says.
    if (message == WM_NOTIFY && !take_notify) return FALSE;
    return CWnd::OnChildNotify(message, wparam, lparam, result);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CReflectingChild, CWnd)
  ON_NOTIFY_REFLECT(kCustomCode, OnReflectedNotify)
  ON_CONTROL_REFLECT(BN_CLICKED, OnReflectedClick)
END_MESSAGE_MAP()

class CNotifiedParent : public CWnd {
 public:
  void OnNotified(NMHDR* header, LRESULT* result) {
    Calls().push_back("parent:notify:" + std::to_string(header->idFrom));
    *result = 44;
  }
  void OnNotifiedRange(UINT id, NMHDR* header, LRESULT* result) {
    Calls().push_back("parent:range:" + std::to_string(id));
  }
  void OnOtherCode() { Calls().push_back("parent:code5"); }
  DECLARE_MESSAGE_MAP()
};
// There is no entry for BN_CLICKED here, so a click can be logged only by the child. Code 5 is the
// reverse: the child has no entry for it.
BEGIN_MESSAGE_MAP(CNotifiedParent, CWnd)
  ON_NOTIFY(kCustomCode, kChildId, OnNotified)
  ON_NOTIFY_RANGE(kCustomCode, 600, 610, OnNotifiedRange)
  ON_CONTROL(5, kChildId, OnOtherCode)
END_MESSAGE_MAP()

TEST_F(MessageMaps, ReflectedNotificationsReachTheControlFirstAndIdRangesThenTheParent) {
  CNotifiedParent parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, "parent", WS_OVERLAPPED, 0, 0, 200, 200, nullptr, nullptr));
  CReflectingChild child;
  ASSERT_TRUE(child.Create(nullptr, "child", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), &parent, kChildId));

  // The window handle in the header tells the parent which control to offer the notification to
  // first.
  NMHDR header{child.m_hWnd, kChildId, kCustomCode};
  // The result shows who answered: 33 is set by the child, 44 by the parent once the child
  // declines.
  EXPECT_EQ(parent.SendMessage(WM_NOTIFY, kChildId, reinterpret_cast<LPARAM>(&header)), 33);
  child.take_notify = false;
  EXPECT_EQ(parent.SendMessage(WM_NOTIFY, kChildId, reinterpret_cast<LPARAM>(&header)), 44);
  // With no sending window there is nothing to reflect to, so the parent's range 600 to 610 takes
  // id 607 directly.
  NMHDR ranged{nullptr, 607, kCustomCode};
  parent.SendMessage(WM_NOTIFY, 607, reinterpret_cast<LPARAM>(&ranged));
  // A control's WM_COMMAND carries its id in the low word, the notification code in the high word
  // and its window in lparam.
  parent.SendMessage(WM_COMMAND, MAKELONG(kChildId, BN_CLICKED), reinterpret_cast<LPARAM>(child.m_hWnd));
  parent.SendMessage(WM_COMMAND, MAKELONG(kChildId, 5), reinterpret_cast<LPARAM>(child.m_hWnd));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"child:notify", "parent:notify:501", "parent:range:607",
                                               "child:clicked", "parent:code5"}));
}

// Routing: the active view, then the frame, then the application.
class CRoutingApp : public CWinApp {
 public:
  void OnAppOnly() { Calls().push_back("app:3"); }
  void OnEveryone() { Calls().push_back("app:4"); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CRoutingApp, CWinApp)
  ON_COMMAND(3, OnAppOnly)
  ON_COMMAND(4, OnEveryone)
END_MESSAGE_MAP()

class CRoutingView : public CView {
  DECLARE_DYNCREATE(CRoutingView)

 public:
  void OnDraw(CDC*) override {}
  void OnViewOnly() { Calls().push_back("view:1"); }
  void OnEveryone() { Calls().push_back("view:4"); }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CRoutingView, CView)
BEGIN_MESSAGE_MAP(CRoutingView, CView)
  ON_COMMAND(1, OnViewOnly)
  ON_COMMAND(4, OnEveryone)
END_MESSAGE_MAP()

class CRoutingFrame : public CFrameWnd {
 public:
  void OnFrameOnly() { Calls().push_back("frame:2"); }
  void OnEveryone() { Calls().push_back("frame:4"); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CRoutingFrame, CFrameWnd)
  ON_COMMAND(2, OnFrameOnly)
  ON_COMMAND(4, OnEveryone)
  ON_COMMAND(5, OnEveryone)
END_MESSAGE_MAP()

TEST_F(MessageMaps, CommandsRouteFromTheFrameToTheActiveViewThenTheFrameThenTheApplication) {
  // Constructed first so that it is the current application, the last stop for commands that
  // neither the view nor the frame handles.
  CRoutingApp app;
  auto* frame = new CRoutingFrame;  // frames delete themselves with their window
  CCreateContext context;
  // The frame creates its view from this class while its own window is being created, so Create
  // has to receive the context.
  context.m_pNewViewClass = RUNTIME_CLASS(CRoutingView);
  ASSERT_TRUE(frame->Create(nullptr, "frame", WS_OVERLAPPEDWINDOW, CFrameWnd::rectDefault, nullptr, nullptr, 0,
                            &context));
  ASSERT_NE(frame->GetActiveView(), nullptr);
  EXPECT_TRUE(frame->GetActiveView()->IsKindOf(RUNTIME_CLASS(CRoutingView)));
  // Command 4 has an entry in all three classes and stops at the view. Command 5 logs "frame:4"
  // because it shares that handler, and 6 has no entry, so six commands leave five log lines.
  for (UINT id : {1u, 2u, 3u, 4u, 5u, 6u}) frame->SendMessage(WM_COMMAND, id, 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"view:1", "frame:2", "app:3", "view:4", "frame:4"}));
  frame->DestroyWindow();
}

TEST_F(MessageMaps, RuntimeClassesCreateByNameAndKnowTheirBases) {
  struct Case {
    const char* name;
    bool creatable;
  } cases[] = {{"CWnd", true}, {"CFrameWnd", true}, {"CRoutingView", true},
               {"CView", false}, {"CWinThread", false}, {"NoSuchClass", false}};
  for (const Case& c : cases) {
    // A name gives null when it is not registered or when its class cannot be created dynamically.
    // CView is such a class: it is abstract, while CRoutingView supplies OnDraw.
    CObject* made = CRuntimeClass::CreateObject(c.name);
    EXPECT_EQ(made != nullptr, c.creatable) << c.name;
    if (made != nullptr) {
      EXPECT_STREQ(made->GetRuntimeClass()->m_lpszClassName, c.name);
    }
    // No window was created for the object, so a plain delete is enough; for null it does nothing.
    delete made;
  }
  // The check follows the chain of base classes, from CRoutingView through CView and CWnd to
  // CCmdTarget. CFrameWnd is on a separate branch under CWnd.
  CRuntimeClass* view = CRuntimeClass::FromName("CRoutingView");
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->IsDerivedFrom(RUNTIME_CLASS(CView)));
  EXPECT_TRUE(view->IsDerivedFrom(RUNTIME_CLASS(CCmdTarget)));
  EXPECT_FALSE(view->IsDerivedFrom(RUNTIME_CLASS(CFrameWnd)));
}

}  // namespace
