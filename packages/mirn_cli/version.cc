/*
 * Reads the app's version string and build number from the first app version candidate file that
 * is readable UTF-8. A value that is not found takes kFallbackVersion or kFallbackBuild.
 * first_assignment finds each "NAME =" in the text and hands what follows to a reader, quoted_text
 * or digit_run, which accepts or rejects it.
 */
#include <cctype>
#include <optional>

#include "common/fs.h"
#include "common/paths.h"
#include "common/text.h"
#include "mirn_cli/cli.h"

namespace mirn::cli {
namespace {

// isspace also counts newlines, so "APP_BUILD\n= 7" still matches. The cast keeps bytes above 127
// from reaching isspace as negative values.
void skip_blanks(std::string_view s, std::size_t& i) {
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
}

// The value of the first "NAME = <value>" whose value `read` accepts.
template <typename Read>
auto first_assignment(std::string_view source, std::string_view name, Read read) -> decltype(read(source, 0)) {
  // A rejected value does not end the search. With APP_VERSION = "" and later APP_VERSION = "1.2",
  // the empty quotes are refused and "1.2" is returned.
  for (std::size_t at = source.find(name); at != std::string_view::npos; at = source.find(name, at + 1)) {
    std::size_t i = at + name.size();
    skip_blanks(source, i);
    if (i >= source.size() || source[i] != '=') continue;
    ++i;
    skip_blanks(source, i);
    if (auto value = read(source, i)) return value;
  }
  return std::nullopt;
}

std::optional<std::string> quoted_text(std::string_view s, std::size_t i) {
  if (i >= s.size() || s[i] != '"') return std::nullopt;
  const std::size_t close = s.find('"', i + 1);
  if (close == std::string_view::npos || close == i + 1) return std::nullopt;
  const std::string_view body = s.substr(i + 1, close - i - 1);
  if (body.find('\n') != std::string_view::npos) return std::nullopt;
  return std::string(body);
}

std::optional<long long> digit_run(std::string_view s, std::size_t i) {
  std::size_t end = i;
  while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) ++end;
  if (end == i) return std::nullopt;
  return text::parse_int(s.substr(i, end - i));
}

}  // namespace

AppIdentity parse_app_identity(std::string_view source) {
  AppIdentity id{std::string(kFallbackVersion), kFallbackBuild};
  if (auto v = first_assignment(source, "APP_VERSION", quoted_text)) id.version = *v;
  if (auto b = first_assignment(source, "APP_BUILD", digit_run)) id.build = *b;
  return id;
}

AppIdentity app_identity(fs::Env& env) {
  for (const paths::Path& candidate : paths::app_version_candidates()) {
    // A candidate that is not a readable UTF-8 file is passed over.
    const auto source = env.read_regular_file(candidate, fs::kSmallFileBytes);
    // The first readable UTF-8 candidate decides: fields it lacks take the fallbacks, not a later
    // candidate's values.
    if (source && text::is_valid_utf8(*source)) return parse_app_identity(*source);
  }
  return AppIdentity{std::string(kFallbackVersion), kFallbackBuild};
}

}  // namespace mirn::cli
