// The desktop's engine requests from the page: no text may crash the strict
// reader, the command table or the output normalisation, and no accepted
// vector may carry the request's secrets.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ipc/allowlist.h"
#include "ipc/normalize.h"
#include "ipc/record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirn::desktop;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)normalize_stdout(std::string(input));
  auto value = parse_strict(input);
  if (!value) return 0;
  auto request = read_request(*value);
  if (!request) return 0;
  (void)confirm_required(request->cmd, request->args);
  const auto built = build_argv(*request);
  if (!built) return 0;
  for (const auto& secret : {built->passphrase, built->secret_value}) {
    if (secret && std::count(built->argv.begin(), built->argv.end(), *secret)) __builtin_trap();
  }
  return 0;
}
