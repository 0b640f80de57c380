// Control wrappers: an owner-drawn button drawing itself by reflection, a
// list control's columns, rows and states, a list view's own list, the save
// dialog through the file dialog, and a system-menu item.
#include <gtest/gtest.h>

#include "framework_fixture.h"
#include "platform/ui/dc_recording.h"
#include "platform/ui/input.h"
#include "platform/ui/responder.h"

using framework::testing::Calls;
using framework::testing::FrameworkTest;

namespace {

class CDrawnButton : public CButton {
 public:
  // Records the control's id and whether it is selected, so button 317 at rest gives
  // "draw:317:plain". Nothing is painted; the tests look only at the record.
  void DrawItem(LPDRAWITEMSTRUCT draw_item) override {
    Calls().push_back("draw:" + std::to_string(draw_item->CtlID) +
                      ((draw_item->itemState & ODS_SELECTED) ? ":selected" : ":plain"));
  }
};

class Controls : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    ASSERT_TRUE(parent_.CreateEx(0, nullptr, "parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 600, 400, nullptr,
                                 nullptr));
  }
  CWnd parent_;
};

TEST_F(Controls, AnOwnerDrawnButtonDrawsItselfWhenItsParentIsAskedToDrawIt) {
  CDrawnButton button;
  ASSERT_TRUE(button.Create("icon", WS_VISIBLE | BS_OWNERDRAW, CRect(10, 10, 90, 40), &parent_, 317));
  // Creating a visible button may already have drawn it, so earlier records are dropped before the
  // repaint under test.
  Calls().clear();
  button.Invalidate();
  // UpdateWindow paints the invalid area before it returns, so the record can be checked without
  // pumping messages.
  button.UpdateWindow();
  // Stops the test here when nothing was drawn, because back() on an empty vector is undefined.
  ASSERT_FALSE(Calls().empty());
  EXPECT_EQ(Calls().back(), "draw:317:plain");
  RECT rect;
  button.GetWindowRect(&rect);
  // GetWindowRect gives screen coordinates, and five pixels in from the corner lies inside the 80
  // by 30 button. The press takes effect only as the loop below dispatches its messages.
  platform::ui::InjectMouseButton(VK_LBUTTON, true, POINT{rect.left + 5, rect.top + 5});
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  EXPECT_EQ(Calls().back(), "draw:317:selected") << "pressed, it draws itself selected";
  // Lets the button go again, so the injected press is not left held down when the test ends.
  platform::ui::InjectMouseButton(VK_LBUTTON, false, POINT{rect.left + 5, rect.top + 5});
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

TEST_F(Controls, AListControlKeepsItsColumnsRowsAndStates) {
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_VISIBLE | WS_BORDER | LVS_REPORT, CRect(0, 0, 520, 300), &parent_, 30026));
  const int widths[] = {120, 120, 80, 75, 105};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(list.InsertColumn(i, "column", LVCFMT_LEFT, widths[i]), i);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(list.GetColumnWidth(i), widths[i]) << i;
  EXPECT_EQ(list.InsertItem(0, "first.doc"), 0);
  EXPECT_EQ(list.InsertItem(1, "second.doc"), 1);
  EXPECT_TRUE(list.SetItemText(1, 2, "Printing"));
  // Column 0 is the item's own text, given at insertion; the other columns are subitems set
  // separately, so "Printing" sits in the third column of the second row.
  EXPECT_STREQ(list.GetItemText(1, 0), "second.doc");
  EXPECT_STREQ(list.GetItemText(1, 2), "Printing");
  EXPECT_TRUE(list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED));
  // Starting from -1 includes row 0 in the search, so the answer 1 also shows that the first row
  // is not selected.
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
  EXPECT_EQ(list.GetItemCount(), 2);
  EXPECT_TRUE(list.DeleteAllItems());
  EXPECT_EQ(list.GetItemCount(), 0);
}

class CPagesView : public CListView {
  DECLARE_DYNCREATE(CPagesView)
};
IMPLEMENT_DYNCREATE(CPagesView, CListView)

TEST_F(Controls, AListViewIsItsOwnListControl) {
  auto* frame = new CFrameWnd;
  CCreateContext context;
  // The frame makes its view from the class named in this context, which is why the view is
  // fetched from the frame afterwards and not constructed here.
  context.m_pNewViewClass = RUNTIME_CLASS(CPagesView);
  ASSERT_TRUE(frame->Create(nullptr, "frame", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 300), nullptr, nullptr, 0,
                            &context));
  auto* view = static_cast<CPagesView*>(frame->GetActiveView());
  ASSERT_NE(view, nullptr);
  char class_name[64] = {};
  ::GetClassNameA(view->m_hWnd, class_name, sizeof class_name);
  EXPECT_STREQ(class_name, WC_LISTVIEW);
  EXPECT_EQ(view->GetListCtrl().InsertItem(0, "page 1"), 0);
  EXPECT_EQ(view->GetListCtrl().GetItemCount(), 1);
  // The control paints its items itself: the view adds no drawing of its own.
  frame->ShowWindow(SW_SHOW);
  // Showing the frame may have painted the list already, so the recording is emptied and only the
  // repaint forced below can satisfy the check.
  platform::ui::ClearRecordedCalls();
  view->Invalidate(TRUE);
  view->UpdateWindow();
  bool item_drawn = false;
  for (const auto& call : platform::ui::RecordedCalls())
    item_drawn |= call.window == view->m_hWnd && call.call == "DrawText" && call.text == "page 1";
  EXPECT_TRUE(item_drawn);
  frame->DestroyWindow();
}

TEST_F(Controls, TheFileDialogReturnsTheAnsweredPathOrCancel) {
  struct Case {
    bool answer_path;
    INT_PTR result;
    const char* path;
  } cases[] = {{true, IDOK, "C:\\out.prn"}, {false, IDCANCEL, "job.prn"}};
  for (const Case& c : cases) {
    // The responder stands in for the user while DoModal runs, and ignores any event other than
    // the save dialog. It holds the case by reference, so the previous responder is put back
    // before the loop moves on.
    platform::ui::Responder previous = platform::ui::SetResponder([&c](platform::ui::ModalEvent& event) {
      if (event.kind != platform::ui::ModalKind::save_dialog) return;
      if (c.answer_path) {
        event.AnswerPath("C:\\out.prn");
      } else {
        event.Answer(IDCANCEL);
      }
    });
    CFileDialog dialog(FALSE, "prn", "job.prn", OFN_OVERWRITEPROMPT, "Print file|*.prn||", &parent_);
    EXPECT_EQ(dialog.DoModal(), c.result);
    if (c.result == IDOK) {
      EXPECT_STREQ(dialog.GetPathName(), c.path);
      // The file name is the last part of the answered path, replacing the suggested job.prn.
      EXPECT_STREQ(dialog.GetFileName(), "out.prn");
    }
    platform::ui::SetResponder(previous);
  }
}

class CWithSystemItem : public CWnd {
 public:
  void OnSysCommand(UINT id, LPARAM lparam) {
    // Windows uses the low four bits of a system command id itself, so they are masked off before
    // comparing: 0x10 and 0x12 both give 16. An item id therefore has to be a multiple of 16.
    if ((id & 0xFFF0) == 16) {
      Calls().push_back("about:" + std::to_string(id));
      return;
    }
    // The remaining ids are the window's standard commands, such as move and close, which would
    // stop working if they were not passed on.
    CWnd::OnSysCommand(id, lparam);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CWithSystemItem, CWnd)
  ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

TEST_F(Controls, ASystemMenuItemArrivesAsItsSystemCommand) {
  CWithSystemItem window;
  ASSERT_TRUE(window.CreateEx(0, nullptr, "w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr));
  CMenu* system = window.GetSystemMenu(FALSE);
  ASSERT_NE(system, nullptr);
  EXPECT_TRUE(system->AppendMenu(MF_SEPARATOR));
  EXPECT_TRUE(system->AppendMenu(MF_STRING, 16, "&About..."));
  EXPECT_TRUE(platform::ui::ChooseMenuCommand(window.m_hWnd, 16, true));
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  EXPECT_EQ(Calls(), std::vector<std::string>{"about:16"});
}

}  // namespace
