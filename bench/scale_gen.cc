// Generators for the scale benchmark, in the engine's own layout.
//   scale_gen manifest PATH COUNT    an intake manifest of COUNT photo items
//   scale_gen proposals DIR COUNT [FROM]
//                                    COUNT proposal files from number FROM on,
//                                    every tenth rejected
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/fs.h"
#include "common/hash.h"
#include "common/json.h"

namespace {

// The manifest is built in a temporary file in the target's directory and committed to path only
// after every item is written.
int write_manifest(const std::filesystem::path& path, long count) {
  mirn::fs::TempFile out(mirn::fs::Env::posix(), mirn::fs::parent_or_dot(path));
  std::string text = "{\n  \"project_id\": \"bench\",\n  \"items\": [";
  for (long i = 0; i < count; ++i) {
    // Hashing the decimal index gives each item a distinct sha256 that is the same on every run.
    const mirn::Json item{{"sha256", mirn::hash::sha256_hex(std::to_string(i))},
                          {"filename", "scan-" + std::to_string(i) + ".jpg"},
                          {"kind", "photo"},
                          {"declared_tier", "family_private"},
                          {"notes", ""}};
    // One item at the depth of the list, as the writer lays it out there.
    std::string lines = mirn::json::pretty(item);
    std::string indented = "\n    ";
    // Every newline of the pretty-printed item is followed by four spaces, putting the whole item
    // at the list's indentation.
    for (const char c : lines) indented += c == '\n' ? std::string("\n    ") : std::string(1, c);
    text += (i ? "," : "") + indented;
    // Text is flushed to the temporary file whenever it passes 1 MiB, so memory stays bounded for
    // large counts.
    if (text.size() > (1 << 20)) {
      out.write(text);
      text.clear();
    }
  }
  // An empty list closes as [] on the opening line; otherwise the closing bracket gets its own
  // line.
  text += count ? "\n  ]\n}\n" : "]\n}\n";
  out.write(text);
  out.commit(path);
  return 0;
}

int write_proposals(const std::filesystem::path& dir, long count, long from) {
  std::filesystem::create_directories(dir);
  for (long i = from; i < from + count; ++i) {
    char id[32];
    // The index is scrambled modulo 2^48 and printed as 12 hex digits; i = 1 gives
    // prop_00009e3779b1.
    std::snprintf(id, sizeof id, "prop_%012lx", static_cast<unsigned long>(i) * 2654435761UL % (1UL << 48));
    // The absolute index decides the status: i = 0, 10, 20 and so on are rejected, all others
    // pending.
    const mirn::Json proposal{{"proposal_id", id},
                              {"xref", "@I" + std::to_string(i + 1) + "@"},
                              {"fact", {{"tag", "NOTE"}, {"date", nullptr}, {"place", nullptr}}},
                              {"evidence_packet_id", "ep_mock_" + std::to_string(i)},
                              {"status", i % 10 ? "pending" : "rejected"},
                              {"approved_by", nullptr}};
    const std::string text = mirn::json::pretty(proposal) + "\n";
    const std::filesystem::path file = dir / (std::string(id) + ".json");
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // A failed open, short write or failed close is reported with the file name and stops the run
    // with status 1.
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::close(fd) != 0) {
      std::perror(file.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "manifest") return write_manifest(argv[2], std::stol(argv[3]));
  if ((argc == 4 || argc == 5) && std::string(argv[1]) == "proposals") {
    return write_proposals(argv[2], std::stol(argv[3]), argc == 5 ? std::stol(argv[4]) : 0);
  }
  std::fprintf(stderr, "usage: scale_gen manifest PATH COUNT | proposals DIR COUNT [FROM]\n");
  return 2;
}
