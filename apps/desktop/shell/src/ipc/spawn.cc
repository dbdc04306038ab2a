/*
 * Runs one engine request: it builds the arguments, checks the confirm gate, resolves the engine,
 * and runs it once with secrets on standard input. The outcome goes into a response whose meta
 * holds the masked arguments, the exit code and the duration. A function-local mutex makes whole
 * runs one at a time. Each failing step returns a fail response with its own error code.
 */
#include "ipc/spawn.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "common/process.h"
#include "common/text.h"
#include "ipc/normalize.h"
#include "ipc/resolve.h"
#include "ipc/vault_root.h"

namespace mirn::desktop {
namespace {

constexpr unsigned kDefaultTimeoutSeconds = 1800;

std::uint64_t elapsed_ms(const Context& ctx, std::chrono::steady_clock::time_point start) {
  const auto d = ctx.monotonic_now() - start;
  // A negative difference is clamped to 0.
  return static_cast<std::uint64_t>(
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(d).count()));
}

std::string engine_input(const BuiltArgv& built) {
  std::string input;
  // The passphrase comes first, then the secret value, each ending in a line feed. The matching
  // _STDIN flags are set in run_request.
  if (built.passphrase) input += *built.passphrase + "\n";
  if (built.secret_value) input += *built.secret_value + "\n";
  return input;
}

MirnResponse engine_failed(std::string out, std::string err, int exit_code, MirnMeta meta) {
  const std::string trimmed_err = text::trim(err);
  // Trimmed stderr is preferred; trimmed stdout is used only when stderr is blank.
  std::string message = trimmed_err.empty() ? text::trim(out) : trimmed_err;
  // An engine that rejects --sha as an unrecognized argument gets the too-old message instead of
  // its own text.
  if (message.find("unrecognized arguments") != std::string::npos && message.find("--sha") != std::string::npos) {
    message = kTooOldEngine;
  } else if (message.empty()) {
    // Example: exit code 2 with both streams blank gives "mirn exited 2". A run ended by a signal
    // arrives here as -1.
    message = "mirn exited " + std::to_string(exit_code);
  }
  std::optional<std::string> stderr_text;
  if (!trimmed_err.empty()) stderr_text = trimmed_err;
  return fail_with_stderr(std::move(message), std::move(stderr_text), std::move(meta));
}

}  // namespace

std::vector<std::string> secrets_to_redact(const BuiltArgv& built) {
  std::vector<std::string> out = built.redact;
  if (built.passphrase) out.push_back(*built.passphrase);
  if (built.secret_value) out.push_back(*built.secret_value);
  return out;
}

std::vector<std::string> masked_argv(const BuiltArgv& built) {
  const std::vector<std::string> secrets = secrets_to_redact(built);
  std::vector<std::string> out;
  out.reserve(built.argv.size());
  for (const std::string& arg : built.argv) {
    const bool secret =
        std::any_of(secrets.begin(), secrets.end(), [&](const std::string& s) { return !s.empty() && s == arg; });
    out.push_back(secret ? "<redacted>" : arg);
  }
  return out;
}

unsigned engine_timeout_seconds(const Context& ctx) {
  const auto value = ctx.var("MIRN_ENGINE_TIMEOUT");
  // At most nine digits, so stoul cannot overflow. "10s", "-5", "" and an unset variable all give
  // 1800.
  if (!value || value->empty() || value->size() > 9 ||
      !std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; }))
    return kDefaultTimeoutSeconds;
  // "0" is accepted and gives 0, which run_request treats as no timeout.
  return static_cast<unsigned>(std::stoul(*value));
}

MirnResponse run_request(const Context& ctx, MirnRequest request, ConfirmStore& store) {
  // Guards no data: it keeps a second engine from starting while one runs.
  static std::mutex run_lock;
  const std::lock_guard lock(run_lock);
  const auto start = ctx.monotonic_now();

  // The root is made absolute before build_argv, since the engine may run in another working
  // folder.
  if (request.vault_root) request.vault_root = absolute_vault_root(ctx, *request.vault_root);
  auto built = build_argv(request);
  // This failure comes before meta is built, so the reply has an empty meta and no duration.
  if (!built) return fail(refusal_code(built.error()), built.error(), MirnMeta{});
  // The exit code stays -1 until the engine has exited.
  MirnMeta meta{masked_argv(*built), -1, 0};
  const auto finish = [&](ErrorCode code, std::string message) {
    meta.duration_ms = elapsed_ms(ctx, start);
    return fail(code, std::move(message), std::move(meta));
  };

  // The gate is checked before the engine is looked up, so a gated command without a valid token
  // never reaches the search.
  if (confirm_required(request.cmd, request.args) && !consume_confirm_token(ctx, store, request.args))
    return finish(ErrorCode::kConfirmRequired, "confirmToken missing or invalid for gated command");

  auto engine = resolve_mirn_binary(ctx);
  if (!engine) return finish(ErrorCode::kBinaryResolve, engine.error());

  process::Options options;
  options.program = program_to_start(ctx, *engine);
  // argv[0] is the program as resolved, while options.program may be joined with the desktop's
  // folder.
  options.argv.push_back(engine->program.native());
  options.argv.insert(options.argv.end(), engine->prefix_args.begin(), engine->prefix_args.end());
  options.argv.insert(options.argv.end(), built->argv.begin(), built->argv.end());
  options.cwd = engine->cwd;
  options.environment = ctx.environment();
  // Both secret variables are listed with no value. The _STDIN flags are added only for the
  // secrets this request carries.
  options.env_changes = {{"MIRN_PASSPHRASE", std::nullopt}, {"MIRN_SECRET_VALUE", std::nullopt}};
  if (built->passphrase) options.env_changes.emplace_back("MIRN_PASSPHRASE_STDIN", "1");
  if (built->secret_value) options.env_changes.emplace_back("MIRN_SECRET_VALUE_STDIN", "1");
  options.stdin_data = engine_input(*built);
  const unsigned timeout = engine_timeout_seconds(ctx);
  if (timeout) options.timeout_seconds = timeout;

  process::Result run = process::run(options);
  meta.duration_ms = elapsed_ms(ctx, start);
  if (!run.started) {
    const std::string error = run.start_errno ? std::strerror(run.start_errno) : run.start_error;
    return finish(ErrorCode::kSpawn, "failed to spawn mirn (via " + engine->via + "): " + error);
  }
  if (run.timed_out) return finish(ErrorCode::kWait, "wait failed: timed out after " + std::to_string(timeout) + " s");
  if (!run.wait_error.empty()) return finish(ErrorCode::kWait, "wait failed: " + run.wait_error);

  // A run ended by a signal counts as -1, which is non-zero and so a failure.
  const int exit_code = run.signal ? -1 : run.exit_code;
  meta.exit_code = exit_code;
  if (exit_code != 0) return engine_failed(std::move(run.out), std::move(run.err), exit_code, std::move(meta));
  Json data;
  // Raw commands reply {"raw": trimmed stdout} instead of the normalized output.
  if (keeps_raw_output(request.cmd)) {
    data = Json::object();
    data["raw"] = text::trim(run.out);
  } else {
    data = normalize_stdout(std::move(run.out));
  }
  if (request.cmd == "pipeline.run") data = enrich_pipeline_run_data(std::move(data), request, ctx);
  return succeed(std::move(data), std::move(meta));
}

}  // namespace mirn::desktop
