/*
 * Runs the external age program on a pseudo-terminal of its own and types the passphrase into it
 * once per prompt age is expected to show. Encrypting and decrypting both go through run_age and
 * differ only in age's mode flag, how many answers are typed (two for sealing, one for opening)
 * and the fallback message. run_age checks the passphrase for control bytes and makes the
 * destination's parent folder before starting age, then turns each kind of failure into
 * BundleCryptoError. The prompt wait is read from the environment on every run.
 */
#include "concierge/age.h"

#include <cstdlib>

#include "common/fs.h"
#include "common/process.h"
#include "common/text.h"
#include "concierge/errors.h"

namespace mirn::concierge {
namespace {

double prompt_timeout() {
  // Only a whole positive number counts: "2.5" gives 2.5 seconds, while "5s" (text left after the
  // number), "0", "-1" or an empty value give the default 30.
  if (const char* v = std::getenv(ENV_AGE_PROMPT_TIMEOUT); v && *v) {
    char* end = nullptr;
    const double seconds = std::strtod(v, &end);
    if (end && *end == '\0' && seconds > 0) return seconds;
  }
  return 30;
}

void run_age(const std::vector<std::string>& args, const std::filesystem::path& destination,
             std::string_view passphrase, std::size_t answers, const char* fallback) {
  const auto age = process::which("age");
  if (!age) throw BundleCryptoError("age CLI not found on PATH");
  check_age_passphrase(passphrase);
  if (destination.has_parent_path()) fs::Env::posix().create_dirs(destination.parent_path());
  process::TerminalOptions options;
  options.argv = {age->string()};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  // One copy of the passphrase per prompt; the terminal runner types them in order.
  options.answers.assign(answers, std::string(passphrase));
  options.prompt_timeout_seconds = prompt_timeout();
  process::TerminalResult r = process::run_with_terminal(options);
  // The copies are overwritten with zero bytes whatever the outcome, before any failure is thrown.
  for (std::string& answer : options.answers) std::fill(answer.begin(), answer.end(), '\0');
  if (!r.started) throw BundleCryptoError("cannot run age: " + r.start_error);
  // A prompt beyond the expected count is reported before a timeout.
  if (r.extra_prompt) throw BundleCryptoError("age asked for the passphrase more often than expected");
  if (r.timed_out) throw BundleCryptoError("age did not ask for the passphrase in time");
  // The destination may exist beforehand (a private file made for it), so
  // an age that wrote nothing shows as an empty file.
  std::error_code ec;
  if (r.exit_code != 0 || !fs::Env::posix().is_regular_file(destination) ||
      std::filesystem::file_size(destination, ec) == 0) {
    // age's error stream comes first, then its output, and only when both are blank the fixed
    // fallback text.
    std::string message = text::strip(r.err);
    if (message.empty()) message = text::strip(r.out);
    throw BundleCryptoError(message.empty() ? fallback : message);
  }
}

}  // namespace

bool age_available() { return process::which("age").has_value(); }

void check_age_passphrase(std::string_view passphrase) {
  for (const char c : passphrase) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes 0x00 to 0x1F and DEL are refused; bytes above 0x7F, as in UTF-8 text, pass.
    if (b < 0x20 || b == 0x7F) throw InvalidValueError("a passphrase with control characters cannot be passed to age");
  }
}

void encrypt_file_age(const std::filesystem::path& source, const std::filesystem::path& destination,
                      std::string_view passphrase) {
  // With -p age asks for the passphrase and then for its confirmation, hence two answers.
  run_age({"-p", "-o", destination.string(), source.string()}, destination, passphrase, 2, "age encrypt failed");
}

void decrypt_file_age(const std::filesystem::path& source, const std::filesystem::path& destination,
                      std::string_view passphrase) {
  run_age({"-d", "-o", destination.string(), source.string()}, destination, passphrase, 1, "age decrypt failed");
}

}  // namespace mirn::concierge
