/*
 * Checks how message boxes are answered without a user: by the default button of their type, by a
 * list of scripted answers, or by a policy in the environment. Boxes are logged both in memory and
 * in a file of the machine root, and the tests read both.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/machine_root.h"
#include "platform/message_box.h"
#include "platform/testing/child_process.h"

namespace {

TEST(MessageBox, DefaultButtonAnswersByType) {
  const struct {
    UINT type;
    int answer;
  } cases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
      {MB_RETRYCANCEL | MB_ICONERROR, IDRETRY},
  };
  // MB_DEFBUTTON2 and 3 pick the second or third button of the set, so MB_YESNOCANCEL with
  // MB_DEFBUTTON3 gives IDCANCEL; without them the first button answers, and an icon flag changes
  // nothing.
  for (const auto& c : cases) EXPECT_EQ(platform::DefaultMessageBoxAnswer(c.type), c.answer) << c.type;
}

TEST(MessageBox, ScriptedAnswersAreUsedInTurnAndEveryBoxIsLogged) {
  platform::testing::ScopedMachineRoot root;
  platform::ClearMessageBoxLog();
  platform::SetMessageBoxAnswers({IDNO, IDCANCEL});
  EXPECT_EQ(MessageBoxA(reinterpret_cast<HWND>(0x1234), "First?", "Caption", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "Second", nullptr, MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, "Third", "C", MB_OKCANCEL), IDCANCEL);  // the last answer repeats
  // Takes the script away, so its repeating last answer does not reach later boxes in this
  // process.
  platform::SetMessageBoxAnswers({});

  auto log = platform::MessageBoxLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].owner, 0x1234u);
  EXPECT_EQ(log[0].caption, "Caption");
  EXPECT_EQ(log[0].text, "First?");
  EXPECT_EQ(log[0].answer, IDNO);
  EXPECT_EQ(log[1].caption, "Error");  // a NULL caption shows as "Error"

  std::ifstream file(platform::StateFolder() / "messagebox.log");
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("caption=Caption\ttext=First?"), std::string::npos);
}

INKHOST_CHILD_MAIN(answer_from_environment) {
  return MessageBoxA(nullptr, "Env", "Env", MB_YESNO);
}

TEST(MessageBox, PolicyComesFromTheEnvironment) {
  platform::testing::ScopedMachineRoot root;  // the child logs the box in its machine root
  setenv(platform::kMessageBoxPolicyVariable, "IDNO", 1);
  platform::testing::ChildProcess child("answer_from_environment");
  // The child got its copy of the environment when it was started, so the variable can go before
  // the wait and does not affect later tests.
  unsetenv(platform::kMessageBoxPolicyVariable);
  EXPECT_EQ(child.Wait(), IDNO);
}

}  // namespace
