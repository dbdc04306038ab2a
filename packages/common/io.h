// Standard streams of the engine. A failed write to standard output makes the
// run fail (checked once at exit by the root).
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace mirn::io {

// Writes text as is.
void out(std::string_view text);
// Writes text and a line feed.
void out_line(std::string_view text);
// Messages on standard error: invalid UTF-8 in them becomes U+FFFD.
void err(std::string_view message);
void err_line(std::string_view message);
// Standard input through one buffer, so that a line read for one purpose
// never swallows the next one.
// The next line with its line feed (without one at the very end), or
// nullopt at the end of input.
std::optional<std::string> in_line();
// Everything that is left.
std::string in_all();
// What is left, but no more than max_bytes: a reader that caps its input
// never holds more of an endless stream than the cap.
std::string in_at_most(std::size_t max_bytes);

// Flushes both streams; false when a write to standard output failed.
bool flush_all();

// Standard output held back until a command has all of it: the pieces go
// to an unlinked temporary file, so that a listing of any length takes no
// memory, and release() copies them out. Dropped unreleased (the command
// failed part-way), nothing of it reaches standard output. IoError when
// the temporary file cannot be made or written.
class HeldOutput {
 public:
  HeldOutput();
  ~HeldOutput();
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;
  void write(std::string_view piece);
  void release();

 private:
  std::FILE* file_;
};

}  // namespace mirn::io
