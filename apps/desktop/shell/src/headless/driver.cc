/*
 * Runs the desktop's commands without a window, either as a line-by-line JSON server (serve) or
 * for a single command (call). serve parses each line strictly, refusing repeated members, and
 * when that fails it parses the line again leniently, only to recover the id and command for its
 * error reply. A well-formed line goes through prepare_call, which yields the command's rule and a
 * Job holding its own arguments; the Job then runs inline or on a worker according to the rule,
 * and every reply passes through one LineWriter. call takes the same prepare_call and run_job
 * steps but prints to the given streams and returns 0 or 1. describe and duplicate_error give both
 * paths the same error texts.
 */
#include "headless/driver.h"

#include <mutex>

#include "ipc/workers.h"

namespace mirn::desktop::headless {
namespace {

// Replies come from several threads; each leaves as one whole line.
class LineWriter {
 public:
  explicit LineWriter(std::FILE* out) : out_(out) {}
  // Serialises the reply before taking the lock, then holds the lock across fwrite and fflush, so
  // replies from workers and the main thread never interleave within a line and each one is
  // visible to the reader as soon as it is written.
  void write(const Json& line) {
    std::string text = json::compact_raw(line);
    text += '\n';
    const std::lock_guard lock(mu_);
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
  }

 private:
  std::mutex mu_;
  // Not owned: the caller keeps the stream open for as long as the writer is used.
  std::FILE* out_;
};

// kind is "value" or "error"; the id is echoed as whatever JSON the request gave, or null when
// none could be read.
Json reply(const Json& id, const char* kind, Json value) {
  Json line = Json::object();
  line["id"] = id;
  line[kind] = std::move(value);
  return line;
}

// Runs a prepared call; a failure thrown out of a body is its error.
Expected<Json> run_job(const Job& job, std::string_view command) {
  try {
    return job();
  } catch (const std::exception& e) {
    // Only std::exception subclasses become errors, worded "<command> failed: <what>"; anything
    // else thrown propagates.
    return unexpected(std::string(command) + " failed: " + e.what());
  }
}

// The error of a text whose args repeat a member: it belongs to the
// argument it was found in, when there is one.
std::string duplicate_error(const std::string& duplicate, const std::vector<std::string>& where,
                            const std::string& command, std::string_view context) {
  // where is the member path of the duplicate. With where {"args", "req"} and the known command
  // mirn_run, the text is "mirn_run: argument req: duplicate field `cmd`"; otherwise the context
  // leads, so where {"id"} gives "bad request line: duplicate field `id`".
  if (!where.empty() && where[0] == "args" && where.size() >= 2 && find_command(command))
    return command + ": argument " + where[1] + ": " + duplicate;
  return std::string(context) + ": " + duplicate;
}

}  // namespace

std::string describe(const CallError& error) {
  switch (error.kind) {
    case CallError::Kind::kUnknownCommand:
      return "unknown command: " + error.command;
    case CallError::Kind::kMissingArgument:
      return error.command + ": missing argument " + error.key;
    case CallError::Kind::kBadArgument:
      return error.command + ": argument " + error.key + ": " + error.message;
  }
  // Reached only for a kind not named above.
  return error.message;
}

int serve(Desktop& desktop, std::istream& in, std::FILE* out) {
  LineWriter writer(out);
  Workers workers;
  std::string line;
  while (std::getline(in, line)) {
    // Drops a trailing carriage return, so CRLF input parses like LF input.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A line of only spaces and tabs gets no reply at all.
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    Json request;
    std::string error;
    std::vector<std::string> where;
    if (!json::try_parse_unique(line, &request, &error, &where)) {
      Json lenient;
      Json id = nullptr;
      std::string command;
      // The lenient parse keeps the reply addressable: for {"id": 6, "id": 7, ...} the reply
      // carries id 7, as the driver tests show.
      if (json::try_parse(line, &lenient) && lenient.is_object()) {
        id = json::member(lenient, "id");
        if (const Json& c = json::member(lenient, "command"); c.is_string()) command = c.get<std::string>();
      }
      const bool duplicate = error.starts_with("duplicate field");
      writer.write(
          reply(id, "error",
                duplicate ? duplicate_error(error, where, command, "bad request line") : "bad request line: " + error));
      continue;
    }
    // A line that parsed but is not an object, such as [1, 2], is answered with a null id.
    const Json id = request.is_object() ? json::member(request, "id") : Json(nullptr);
    const Json& command = json::member(request, "command");
    if (!command.is_string()) {
      writer.write(reply(id, "error", "bad request line: expected an object with a string command"));
      continue;
    }
    const Json& args = json::member(request, "args");
    // args may be absent or null; prepare_call receives it as it is.
    if (!args.is_null() && !args.is_object()) {
      writer.write(reply(id, "error", "bad request line: args must be an object"));
      continue;
    }
    const std::string name = command.get<std::string>();
    auto prepared = prepare_call(desktop, name, args);
    if (!prepared) {
      writer.write(reply(id, "error", describe(prepared.error())));
      continue;
    }
    auto [cmd, job] = std::move(*prepared);
    // The command holds its own copy of the arguments now: a 16 MiB
    // screenshot is not kept three times over while it is recognised.
    request = Json();
    line = std::string();
    // Captures id, name and the job by value because a worker may run them after this loop has
    // moved on; writer and workers outlive the job, since wait_all runs before serve returns.
    auto answer = [&writer, id, name, job = std::move(job)] {
      auto result = run_job(job, name);
      writer.write(result ? reply(id, "value", std::move(*result)) : reply(id, "error", result.error()));
    };
    // Main-thread commands run here, so the next line is not read until they have answered; worker
    // commands can answer in any order, which is why replies carry ids.
    if (cmd->runs == Runs::kMainThread) {
      answer();
    } else {
      workers.start(std::move(answer));
    }
  }
  // Returns 0 whatever the replies were, and only after every started worker has finished.
  workers.wait_all();
  return 0;
}

int call(Desktop& desktop, const std::string& command, const std::string& args_json, std::FILE* out, std::FILE* err) {
  const auto fail = [&](const std::string& message) {
    std::fprintf(err, "%s\n", message.c_str());
    return 1;
  };
  // An empty args_json means no arguments, that is, an empty object.
  Json args = Json::object();
  std::string error;
  std::vector<std::string> where;
  if (!args_json.empty() && !json::try_parse_unique(args_json, &args, &error, &where)) {
    if (!error.starts_with("duplicate field")) return fail("bad arguments: " + error);
    where.insert(where.begin(), "args");
    return fail(duplicate_error(error, where, command, "bad arguments"));
  }
  if (!args.is_object()) return fail("bad arguments: expected a JSON object");
  auto prepared = prepare_call(desktop, command, args);
  if (!prepared) return fail(describe(prepared.error()));
  // Runs on the calling thread, whatever the command's Runs setting.
  auto result = run_job(prepared->second, command);
  if (!result) return fail(result.error());
  const std::string text = json::compact_raw(*result) + "\n";
  std::fwrite(text.data(), 1, text.size(), out);
  // A failed flush turns a printed value into exit status 1.
  return std::fflush(out) == 0 ? 0 : 1;
}

}  // namespace mirn::desktop::headless
