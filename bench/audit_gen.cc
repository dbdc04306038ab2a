// Writes a valid hash-chained audit log of N events for the verification benchmark.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audit/chain.h"
#include "common/clock.h"
#include "common/fs.h"
#include "common/json.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: audit_gen LOG N\n");
    return 2;
  }
  const long n = std::atol(argv[2]);
  std::string prev = mirn::audit::GENESIS_HASH;
  std::string out;
  const std::string ts = mirn::clock::utc_iso(mirn::clock::Clock::system().now());
  for (long i = 0; i < n; ++i) {
    mirn::Json record = mirn::Json::object();
    record["ts"] = ts;
    record["actor"] = "cli";
    record["event"] = "secret_reveal";
    record["object"] = "5f0c3a1e-8d2b-4c6a-9e7f-" + std::to_string(100000000000 + i);
    record["prev_hash"] = prev;
    prev = mirn::audit::record_hash(prev, record);
    record["hash"] = prev;
    out += mirn::json::compact(record) + "\n";
  }
  mirn::fs::Env::posix().write_atomic(argv[1], out);
  return 0;
}
