// A module's shared section: one block for every holder, filled with its
// initial bytes once, and afresh after its last holder has gone.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/critical_section.h"
#include "platform/shared_section.h"
#include "platform/testing/child_process.h"

namespace {

constexpr LONG kInitial = -1;

// Adds one to the counter of the section and exits with its new value.
INKHOST_CHILD_MAIN(count_in_section) {
  platform::SharedSection section("counting", "Shared", &kInitial, sizeof kInitial);
  if (!section.data()) return 100;
  return static_cast<int>(InterlockedIncrement(static_cast<LONG*>(section.data())));
}

TEST(SharedSection, OneBlockForEveryHolderFilledOnce) {
  platform::testing::ScopedMachineRoot root;
  {
    platform::SharedSection first("counting", "Shared", &kInitial, sizeof kInitial);
    ASSERT_NE(first.data(), nullptr);
    auto* counter = static_cast<LONG*>(first.data());
    EXPECT_EQ(*counter, -1);
    EXPECT_EQ(InterlockedIncrement(counter), 0);
    platform::SharedSection second("counting", "Shared", &kInitial, sizeof kInitial);
    EXPECT_EQ(*static_cast<LONG*>(second.data()), 0) << "a second holder sees the first one's change";
    // Another process shares it too.
    platform::testing::ChildProcess child("count_in_section");
    EXPECT_EQ(child.Wait(), 1);
    EXPECT_EQ(*counter, 1);
    platform::SharedSection other("counting", "Other", &kInitial, sizeof kInitial);
    EXPECT_EQ(*static_cast<LONG*>(other.data()), -1) << "each section is its own block";
  }
  platform::SharedSection again("counting", "Shared", &kInitial, sizeof kInitial);
  EXPECT_EQ(*static_cast<LONG*>(again.data()), -1) << "after the last holder, the initial bytes again";
}

}  // namespace
