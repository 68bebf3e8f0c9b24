/*
 * Checks the answers given when nobody is there to ask, and the scripted prompt that replaces them
 * in tests. TPromptGuard makes the script current for its scope, and questions reach it through
 * CurrentPrompt.
 */
#include "platform/Prompt.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

TEST(Prompt, WithoutAPersonNothingIsOverwrittenOrRetried) {
  IPrompt& prompt = CurrentPrompt();
  EXPECT_EQ(prompt.ConfirmOverwrite("c", "t"), TOverwriteAnswer::No);
  EXPECT_EQ(prompt.ProcessFailure("c", "t"), TFailureAnswer::Abort);
  EXPECT_EQ(prompt.Password("c", "t"), std::nullopt);
}

TEST(Prompt, ScriptedAnswersComeInOrderThenFallBack) {
  TScriptedPrompt scripted;
  scripted.OverwriteAnswers = {TOverwriteAnswer::YesToAll, TOverwriteAnswer::Yes};
  scripted.FailureAnswers = {TFailureAnswer::Retry};
  scripted.PasswordAnswers = {std::string("secret")};
  {
    TPromptGuard guard(&scripted);
    IPrompt& p = CurrentPrompt();
    EXPECT_EQ(p.ConfirmOverwrite("c", "one"), TOverwriteAnswer::YesToAll);
    EXPECT_EQ(p.ProcessFailure("c", "two"), TFailureAnswer::Retry);
    EXPECT_EQ(p.ConfirmOverwrite("c", "three"), TOverwriteAnswer::Yes);
    // Each kind of question has its own queue; once that is empty, the answer is the same cautious
    // one as without a person.
    EXPECT_EQ(p.ConfirmOverwrite("c", "four"), TOverwriteAnswer::No);
    EXPECT_EQ(p.ProcessFailure("c", "five"), TFailureAnswer::Abort);
    EXPECT_EQ(p.Password("c", "six"), "secret");
    EXPECT_EQ(p.Password("c", "seven"), std::nullopt);
  }
  // Questions of all kinds are recorded in one list, including those the queues could not answer.
  EXPECT_EQ(scripted.Asked, (std::deque<std::string>{"one", "two", "three", "four", "five", "six", "seven"}));

  // The guard put the default back.
  EXPECT_NE(&CurrentPrompt(), static_cast<IPrompt*>(&scripted));
  EXPECT_EQ(CurrentPrompt().ConfirmOverwrite("c", "after"), TOverwriteAnswer::No);
  EXPECT_EQ(scripted.Asked.size(), 7u);
}

}  // namespace
