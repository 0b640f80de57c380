// Strings and collections as the Parts use them, and the application's
// message box.
#include <gtest/gtest.h>

#include "framework_fixture.h"
#include "platform/message_box.h"

using framework::testing::FrameworkTest;

namespace {

// Positions count from zero: in "Total : 12" the colon is at 6 and the digits start at 8, so
// Mid(8) and Right(2) give the same text.
TEST(Strings, FormatFindAndCutAsTheFrameworkDoes) {
  CString text;
  text.Format("%s%d", "Total : ", 12);
  EXPECT_STREQ(text, "Total : 12");
  EXPECT_EQ(text.GetLength(), 10);
  EXPECT_EQ(text.Find(':'), 6);
  EXPECT_EQ(text.Find("12"), 8);
  EXPECT_EQ(text.Find('x'), -1);
  EXPECT_STREQ(text.Left(5), "Total");
  EXPECT_STREQ(text.Right(2), "12");
  EXPECT_STREQ(text.Mid(8), "12");
  // Arguments outside the text are clamped, not refused: a start past the ten characters and a
  // negative count both give an empty string.
  EXPECT_STREQ(text.Mid(20), "");
  EXPECT_STREQ(text.Left(-1), "");
  CString path = "C:\\spool\\a.prn";
  EXPECT_EQ(path.ReverseFind('\\'), 8);
  EXPECT_EQ(CString("0x1A").CompareNoCase("0X1a"), 0);
  LPSTR buffer = path.GetBuffer(64);
  buffer[2] = '\0';
  // Measures the text again up to the terminator just written at index 2. Until this call the
  // string still has its old length.
  path.ReleaseBuffer();
  EXPECT_STREQ(path, "C:");
  CString long_text;
  long_text.Format("%0300d", 7);
  EXPECT_EQ(long_text.GetLength(), 300) << "formatting is not cut at a fixed size";
}

TEST(Strings, LoadStringReadsTheCurrentResourceModule) {
  CString text;
  EXPECT_TRUE(text.LoadString(40001));
  EXPECT_STREQ(text, "Show the next page\nNext page");
  // A failed load empties the string, so the text of the earlier load does not linger.
  EXPECT_FALSE(text.LoadString(40999));
  EXPECT_STREQ(text, "");
}

// The adds give 4, 1, 2, 3. Taking c out and putting it back after at_b gives the same order only
// if at_b still refers to b.
TEST(Collections, ObjectListsKeepInsertionOrderAndPositionsSurviveOtherRemovals) {
  struct Item : CObject {
    explicit Item(int v) : value(v) {}
    int value;
  };
  Item a(1), b(2), c(3), d(4);
  CObList list(10);
  list.AddTail(&a);
  POSITION at_b = list.AddTail(&b);
  list.AddTail(&c);
  list.AddHead(&d);
  list.RemoveAt(list.Find(&c));
  list.InsertAfter(at_b, &c);
  std::vector<int> order;
  // GetNext returns the element at p and moves p on, so the loop needs no step of its own.
  for (POSITION p = list.GetHeadPosition(); p != nullptr;) order.push_back(static_cast<Item*>(list.GetNext(p))->value);
  EXPECT_EQ(order, (std::vector<int>{4, 1, 2, 3}));
  EXPECT_EQ(list.GetCount(), 4);
  EXPECT_EQ(static_cast<Item*>(list.GetAt(list.FindIndex(2)))->value, 2);
  EXPECT_EQ(list.FindIndex(4), nullptr);
  EXPECT_EQ(static_cast<Item*>(list.RemoveHead())->value, 4);
  EXPECT_EQ(static_cast<Item*>(list.RemoveTail())->value, 3);
  // The items live on the stack: the list may only drop its pointers, never delete them.
  list.RemoveAll();
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.RemoveHead(), nullptr);
}

TEST(Collections, ArraysGrowAndKeepPairs) {
  struct Tip {
    UINT title;
    UINT help;
  };
  CArray<Tip> tips;
  tips.Add({2101, 2102});
  // Growing from one element to index 3 fills 1 and 2 with zeros. Removing those two later moves
  // the pair from index 3 to index 1.
  tips.SetAtGrow(3, {2107, 2108});
  EXPECT_EQ(tips.GetSize(), 4);
  EXPECT_EQ(tips[3].help, 2108u);
  EXPECT_EQ(tips[1].title, 0u);
  tips.RemoveAt(1, 2);
  EXPECT_EQ(tips.GetSize(), 2);
  EXPECT_EQ(tips.GetAt(1).title, 2107u);
}

class AppMessageBox : public FrameworkTest {};

TEST_F(AppMessageBox, AfxMessageBoxTakesTheApplicationsNameAndThePolicysAnswer) {
  CWinApp app("QUARN Queuewright");
  platform::ClearMessageBoxLog();
  // Queued before the call, since no user is there to press a button.
  platform::SetMessageBoxAnswers({IDCANCEL});
  EXPECT_EQ(AfxMessageBox("Cancel printing, delete all print jobs.\nOK.", MB_OKCANCEL), IDCANCEL);
  auto log = platform::MessageBoxLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].caption, "QUARN Queuewright");
  EXPECT_EQ(log[0].answer, IDCANCEL);
  platform::SetMessageBoxAnswers({});
}

}  // namespace
