// The exports, the page fetch and the render thread, through the fake host.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/modules.h"
#include "platform/ui/window.h"
#include "preview_fixture.h"

namespace peekview::testing {
namespace {

using Entry = PreviewTest;

TEST_F(Entry, VersionByNameAndOrdinal) {
  auto by_name = platform::EntryAs<PreviewGetDLLVersionFunction>(GetProcAddress(library_, "GetDLLVersion"));
  auto by_ordinal = platform::EntryAs<PreviewGetDLLVersionFunction>(GetProcAddress(library_, MAKEINTRESOURCEA(1)));
  ASSERT_NE(by_name, nullptr);
  ASSERT_NE(by_ordinal, nullptr);
  EXPECT_EQ(by_name(), 105);
  EXPECT_EQ(by_ordinal(), 105);
  EXPECT_EQ(GetProcAddress(library_, MAKEINTRESOURCEA(2)), GetProcAddress(library_, "InitPreview"));
  EXPECT_EQ(GetProcAddress(library_, MAKEINTRESOURCEA(3)), GetProcAddress(library_, "StartPreview"));
}

TEST_F(Entry, FrameTitledThenNamedAfterTheDocumentAndEndedByCancel) {
  auto session = Start();
  ASSERT_NE(session->frame(), nullptr);
  EXPECT_TRUE(IsWindowVisible(session->frame()));
  EXPECT_EQ(WindowText(session->frame()), Latin1("Pré-visualização de Impressão QUARN -"));
  session->Page(1);
  EXPECT_EQ(WindowText(session->frame()), Latin1("Pré-visualização de Impressão QUARN - Relatorio.doc"));
  session->Cancel();
  ASSERT_TRUE(session->WaitEnded());
  EXPECT_FALSE(IsWindow(session->frame()));
  const auto log = host_.Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "PreviewEnd(0)");
  EXPECT_EQ(host_.Count("PreviewEnd"), 1);
}

}  // namespace
}  // namespace peekview::testing
