/*
 * Turns one message from the page into a reply. It parses the text, checks that it is an object
 * with a string name and object-or-null args, and asks the table's prepare to look up the command.
 * A refusal is answered with the wording the page sees. An accepted call is wrapped so that a
 * thrown std::exception still produces an answer, then runs at once on the main thread or goes to
 * the table's worker starter. registry_dispatch binds handle_call to the desktop's table.
 */
#include "lib/registry.h"

#include <exception>
#include <memory>

namespace mirn::desktop::shell {
namespace {

// A failed outcome always carries a null value, so the page receives only the error text.
Outcome failure(std::string text) { return Outcome{false, nullptr, std::move(text)}; }

}  // namespace

std::string reply_text(const Outcome& outcome) {
  Json wire = Json::object();
  wire["ok"] = outcome.ok;
  // Only one of value or error goes on the wire, chosen by ok.
  if (outcome.ok) {
    wire["value"] = outcome.value;
  } else {
    wire["error"] = outcome.error;
  }
  return json::compact_raw(wire);
}

std::string refusal_text(const Refusal& refusal) {
  switch (refusal.kind) {
    case Refusal::Kind::kUnknownCommand:
      return "command " + refusal.command + " not found";
    case Refusal::Kind::kMissingArgument:
      // The key appears twice. For echo missing text the result is "invalid args `text` for
      // command `echo`: missing required key text".
      return "invalid args `" + refusal.key + "` for command `" + refusal.command + "`: missing required key " +
             refusal.key;
    case Refusal::Kind::kBadArgument:
      return "invalid args `" + refusal.key + "` for command `" + refusal.command + "`: " + refusal.detail;
  }
  // Reached only for a Kind value outside the three listed cases.
  return "invalid call";
}

void handle_call(const PrepareCall& prepare, const StartWorker& start_worker, std::string message, Reply reply) {
  Json call;
  std::string error;
  // A repeated member would leave the reader's choice of the two unseen.
  if (!json::try_parse_unique(message, &call, &error)) return reply(failure("invalid call: " + error));
  // The raw text is released before the command runs. A main-thread command runs inside this call,
  // so the text would otherwise stay in memory until it returns.
  message.clear();
  message.shrink_to_fit();
  if (!call.is_object() || !call.contains("name") || !call["name"].is_string())
    return reply(failure("invalid call: expected an object with a string name"));
  const std::string name = call["name"].get<std::string>();
  // A missing args member counts as an empty object.
  const Json& args = call.contains("args") ? call["args"] : Json(Json::object());
  // A null args is accepted here and replaced by an empty object below, so prepare always receives
  // an object.
  if (!args.is_object() && !args.is_null())
    return reply(failure("invalid args for command `" + name + "`: expected a map"));

  auto prepared = prepare(name, args.is_object() ? args : Json::object());
  if (auto* refusal = std::get_if<Refusal>(&prepared)) return reply(failure(refusal_text(*refusal)));
  // The prepared call is shared so that the guarded job keeps it alive wherever and whenever the
  // job runs.
  auto run = std::make_shared<PreparedCall>(std::move(std::get<PreparedCall>(prepared)));
  auto guarded = [run, reply = std::move(reply)] {
    Outcome outcome;
    // A std::exception thrown by the command becomes "command failed: " plus its what() text, so
    // the page is still answered.
    try {
      outcome = run->run();
    } catch (const std::exception& e) {
      outcome = failure(std::string("command failed: ") + e.what());
    }
    reply(std::move(outcome));
  };
  // A main-thread call is answered before handle_call returns. A worker call is answered whenever
  // the started job finishes.
  if (run->on_main_thread) {
    guarded();
  } else {
    start_worker(std::move(guarded));
  }
}

Dispatch registry_dispatch(std::shared_ptr<FileDialog> file_dialog) {
  // The table is built once, when the dispatch is created. desktop_commands keeps its state in
  // statics, so only the dialog from the first call in the process is used.
  return [commands = desktop_commands(std::move(file_dialog))](std::string message, Reply reply) {
    handle_call(commands.prepare, commands.start_worker, std::move(message), std::move(reply));
  };
}

}  // namespace mirn::desktop::shell
