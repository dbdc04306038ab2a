#include "common/io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/errors.h"
#include "common/text.h"

namespace mirn::io {
namespace {
bool g_out_failed = false;

void write(std::FILE* stream, std::string_view text, bool newline) {
  bool ok = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  if (newline) ok = std::fputc('\n', stream) != EOF && ok;
  if (!ok && stream == stdout) g_out_failed = true;
}
}  // namespace

void out(std::string_view text) { write(stdout, text, false); }
void out_line(std::string_view text) { write(stdout, text, true); }
// Messages quote names and lines from outside, which need not be UTF-8.
void err(std::string_view message) {
  write(stderr, text::is_valid_utf8(message) ? message : text::sanitize(message), false);
}
void err_line(std::string_view message) {
  write(stderr, text::is_valid_utf8(message) ? message : text::sanitize(message), true);
}

std::optional<std::string> in_line() {
  std::string line;
  int c = 0;
  while ((c = std::getc(stdin)) != EOF) {
    line += static_cast<char>(c);
    if (c == '\n') return line;
  }
  if (line.empty()) return std::nullopt;
  return line;
}

std::string in_all() {
  std::string all;
  char buf[1 << 16];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) all.append(buf, n);
  return all;
}

std::string in_at_most(std::size_t max_bytes) {
  std::string all;
  char buf[1 << 16];
  while (all.size() < max_bytes) {
    const std::size_t want = std::min(sizeof buf, max_bytes - all.size());
    const std::size_t n = std::fread(buf, 1, want, stdin);
    if (n == 0) break;
    all.append(buf, n);
  }
  return all;
}

bool flush_all() {
  const bool out_ok = std::fflush(stdout) == 0 && !std::ferror(stdout) && !g_out_failed;
  std::fflush(stderr);
  return out_ok;
}

namespace {
[[noreturn]] void held_output_failed() {
  const int error = errno;
  throw IoError(std::string("cannot hold back standard output: ") + std::strerror(error), error);
}
}  // namespace

HeldOutput::HeldOutput() : file_(std::tmpfile()) {
  if (!file_) held_output_failed();
}

HeldOutput::~HeldOutput() { std::fclose(file_); }

void HeldOutput::write(std::string_view piece) {
  if (std::fwrite(piece.data(), 1, piece.size(), file_) != piece.size()) held_output_failed();
}

void HeldOutput::release() {
  if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) held_output_failed();
  std::vector<char> buffer(std::size_t{1} << 16);
  while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file_)) out({buffer.data(), got});
  if (std::ferror(file_)) held_output_failed();
}

}  // namespace mirn::io
