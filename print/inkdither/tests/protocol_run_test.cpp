/*
 * Sets up a session for every kernel, checks that the dispatcher picks that kernel, and prints a
 * checksum for each of three pages; the checksums are only printed, so a changed one does not fail
 * the test.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "halftone/dispatcher.h"
#include "kernels/kernels.h"
#include "testdriver/driver.h"

namespace inkdither::testdriver {
namespace {

TEST(ProtocolRun, Smoke) {
  for (int k = 0; k < static_cast<int>(KernelId::kCount); ++k) {
    const auto kernel = static_cast<KernelId>(k);
    Session s(StandardConfiguration(kernel));
    ASSERT_EQ(s.SetUp(), CM_OK) << KernelName(kernel);
    EXPECT_EQ(KernelFor(s.halftone()), kernel);
    for (Page page : {Page::kWhite, Page::kMidGrey, Page::kPhoto})
      std::printf("%s %s %016llx\n", KernelName(kernel), PageName(page),
                  static_cast<unsigned long long>(PageChecksum(s, page, 64)));
  }
}

}  // namespace
}  // namespace inkdither::testdriver
