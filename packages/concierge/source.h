// Bytes read at given offsets, from a file or from memory, so that bundle
// readers can pass over a large file more than once without holding it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace mirn::concierge {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Up to n bytes from offset; fewer only at the end. Throws IoError.
  virtual std::size_t read_at(std::uint64_t offset, char* buf, std::size_t n) const = 0;
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::size_t read_at(std::uint64_t offset, char* buf, std::size_t n) const override;

 private:
  std::string_view bytes_;
};

// A regular file, opened without blocking on a FIFO; anything else (a
// folder, a FIFO, a device, nothing) is refused with NotFoundError
// "bundle not found: {path}".
class FileSource : public ByteSource {
 public:
  explicit FileSource(const std::filesystem::path& path);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  std::uint64_t size() const override { return size_; }
  std::size_t read_at(std::uint64_t offset, char* buf, std::size_t n) const override;

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace mirn::concierge
