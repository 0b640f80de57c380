/*
 * Registers one shared object under two handles and closes them in turn, checking that the object
 * is told of its closing at the second close and not the first, and that a closed handle is
 * neither closed again nor found.
 */
#include <gtest/gtest.h>

#include "platform/handle_table.h"
#include "platform/last_error.h"

namespace {

struct CountingObject : platform::KernelObject {
  // Points at the test's own counter, which must outlive the object because the close hook writes
  // through it.
  int* closed;
  explicit CountingObject(int* c) : closed(c) {}
  const char* kind_name() const override { return "counting"; }
  void on_last_handle_closed() override { ++*closed; }
};

TEST(HandleTable, CloseHandleClosesOnceAndRefusesStaleHandles) {
  int closed = 0;
  auto object = std::make_shared<CountingObject>(&closed);
  HANDLE first = platform::RegisterHandle(object);
  HANDLE second = platform::RegisterHandle(object);  // a duplicate of the same object
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, INVALID_HANDLE_VALUE);
  EXPECT_NE(first, second);
  EXPECT_EQ(platform::FindHandleAs<CountingObject>(first), object);
  EXPECT_TRUE(CloseHandle(first));
  EXPECT_EQ(closed, 0);  // one handle still open
  EXPECT_TRUE(CloseHandle(second));
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(CloseHandle(second));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(platform::FindHandle(first), nullptr);
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

}  // namespace
