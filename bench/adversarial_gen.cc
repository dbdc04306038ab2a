// Texts that make the engine's patterns fail late from many starting
// positions: the time of each over 1 MiB, and how much longer that takes than
// over 128 KiB (8 for work in proportion to the text, 64 for its square).
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "capability/claimed_auth.h"
#include "common/json.h"
#include "common/regex.h"
#include "extract/person_key.h"
#include "median.h"
#include "strip/stripper.h"
#include "support/redact.h"

namespace {

using mirn::Json;

struct Family {
  const char* name;
  std::function<void(const std::string&)> run;
  std::vector<std::string> units;
};

std::string repeated(std::string_view unit, std::size_t size) {
  std::string out;
  while (out.size() < size) out += unit;
  return out;
}

}  // namespace

int main() {
  const Json registry = Json::array();
  const mirn::strip::StripOptions all{.passport = true, .extra_pii = true};
  const mirn::Regex block(R"(BEGIN[\s\S]*?END)");
  const std::vector<Family> families = {
      {"strip",
       [&](const std::string& t) { mirn::strip::strip_text(t, registry, all); },
       {"-----BEGIN PRIVATE KEY-----\n", "\u27e6SSN:x:last4=1234", "123 45 ", "900-00-123", "+39 06 ", "(555) 123-",
        "a@a.", "@a.b", "sk-", "ghp_aaaaaaaaaaaaaaaaaaa ", "RSSMRA80A01H501", "X1234567", "\xee\x80\x80"}},
      {"redact",
       [](const std::string& t) { mirn::support::redact(t); },
       {"123 45 ", "1-", "payload", "sig = ", "/projects/x", "/home/", "C:\\Users\\", "Mirn"}},
      {"claimed-auth",
       [](const std::string& t) { mirn::capability::detect_claimed_authorization(t); },
       {"user ", "authorized to ", "auth :", "prebind ", "standing\t"}},
      {"person-key",
       [](const std::string& t) {
         mirn::extract::strip_honorific(t);
         mirn::extract::find_birth_year(t);
       },
       {"zia ", "1", "19"}},
      {"regex-budget", [&](const std::string& t) { block.find_all(t); }, {"BEGIN "}},
  };
  std::printf("%-13s %-28s %10s %8s\n", "family", "unit", "ms/MiB", "x8 size");
  for (const Family& family : families) {
    for (const std::string& unit : family.units) {
      const std::string big = repeated(unit, std::size_t{1} << 20);
      const std::string small = repeated(unit, std::size_t{1} << 17);
      const double big_ms = mirn::bench::median_ms(3, [&] { family.run(big); });
      const double small_ms = mirn::bench::median_ms(3, [&] { family.run(small); });
      std::string shown;
      for (char c : unit)
        shown += (c == '\n' ? std::string("\\n") : c == '\t' ? std::string("\\t") : std::string(1, c));
      std::printf("%-13s %-28s %10.1f %8.1f\n", family.name, shown.c_str(), big_ms,
                  small_ms > 0 ? big_ms / small_ms : 0.0);
    }
  }
  return 0;
}
