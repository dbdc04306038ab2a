/*
 * Drives handle_call with a small command table and a worker starter that counts each job and runs
 * it immediately. Every answer therefore arrives before call() returns, so the tests can check
 * both the reply and whether a worker was used.
 */
#include "lib/registry.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace mirn::desktop::shell {
namespace {

// A table of one main-thread command, one worker command and one that throws.
std::variant<PreparedCall, Refusal> prepare(std::string_view name, const Json& args) {
  if (name == "echo") {
    // Mirrors the two refusal kinds that refusal_text words differently for a missing key and a
    // wrong type.
    if (!args.contains("text")) return Refusal{Refusal::Kind::kMissingArgument, "echo", "text", {}};
    if (!args["text"].is_string()) return Refusal{Refusal::Kind::kBadArgument, "echo", "text", "expected a string"};
    // args is captured by value because the reference passed in does not outlive handle_call.
    return PreparedCall{true, [args] { return Outcome{true, args["text"], {}}; }};
  }
  // A worker command whose own failure text must reach the page unchanged.
  if (name == "slow") return PreparedCall{false, [] { return Outcome{false, nullptr, "engine gone"}; }};
  // A main-thread command that throws, to check that handle_call turns the exception into a failed
  // answer.
  if (name == "boom") return PreparedCall{true, []() -> Outcome { throw std::runtime_error("bad state"); }};
  return Refusal{Refusal::Kind::kUnknownCommand, std::string(name), {}, {}};
}

struct Call {
  std::vector<Outcome> answers;
  int worker_jobs = 0;
};

Call call(std::string message) {
  Call c;
  // c is captured by reference. Jobs run synchronously, so c is complete when call() returns it.
  const StartWorker worker = [&c](std::function<void()> job) {
    ++c.worker_jobs;
    job();
  };
  handle_call(prepare, worker, std::move(message), [&c](Outcome o) { c.answers.push_back(std::move(o)); });
  return c;
}

TEST(Registry, AnswersEachCallOnceWhereItRuns) {
  Call ok = call(R"({"name": "echo", "args": {"text": "ciao"}})");
  ASSERT_EQ(ok.answers.size(), 1u);
  EXPECT_TRUE(ok.answers[0].ok);
  EXPECT_EQ(ok.answers[0].value, "ciao");
  // echo runs on the main thread, so the worker starter is never used.
  EXPECT_EQ(ok.worker_jobs, 0);

  Call slow = call(R"({"name": "slow"})");
  ASSERT_EQ(slow.answers.size(), 1u);
  // slow went through the worker starter exactly once and still answered once.
  EXPECT_EQ(slow.worker_jobs, 1);
  EXPECT_EQ(slow.answers[0].error, "engine gone");

  // A null args is accepted and reaches the command as an empty object.
  Call boom = call(R"({"name": "boom", "args": null})");
  ASSERT_EQ(boom.answers.size(), 1u);
  // The runtime_error's text follows the "command failed: " prefix.
  EXPECT_EQ(boom.answers[0].error, "command failed: bad state");
}

// Each malformed or refused message must get one failed answer and start no worker job.
TEST(Registry, RefusesBadCallsBeforeAnyCommandRuns) {
  const struct {
    const char* message;
    const char* error;
  } cases[] = {
      {R"({"name": "nope", "args": {}})", "command nope not found"},
      {R"({"name": "echo", "args": {}})", "invalid args `text` for command `echo`: missing required key text"},
      {R"({"name": "echo", "args": {"text": 3}})", "invalid args `text` for command `echo`: expected a string"},
      {R"({"name": "echo", "args": [1]})", "invalid args for command `echo`: expected a map"},
      {R"(["echo"])", "invalid call: expected an object with a string name"},
      {R"({"name": 7})", "invalid call: expected an object with a string name"},
      {R"("echo")", "invalid call: expected an object with a string name"},
  };
  for (const auto& c : cases) {
    Call result = call(c.message);
    ASSERT_EQ(result.answers.size(), 1u) << c.message;
    EXPECT_FALSE(result.answers[0].ok) << c.message;
    EXPECT_EQ(result.answers[0].error, c.error) << c.message;
    // Refusals and shape errors are answered before any job could be started.
    EXPECT_EQ(result.worker_jobs, 0) << c.message;
  }
  // Text that is no JSON, or names a member twice, never reaches the table.
  for (const char* message : {"{", R"({"name": "echo", "args": {"text": "a", "text": "b"}})"}) {
    Call result = call(message);
    ASSERT_EQ(result.answers.size(), 1u) << message;
    // The parser's own wording follows the prefix, so only the prefix is checked.
    EXPECT_TRUE(result.answers[0].error.starts_with("invalid call: ")) << result.answers[0].error;
  }
}

}  // namespace
}  // namespace mirn::desktop::shell
