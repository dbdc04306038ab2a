/*
 * Builds and reads Fernet tokens as streams over OpenSSL. A Sealer signs and base64-encodes the
 * header at once; each update then encrypts with the Cipher helper and passes the new bytes
 * through the Mac and the encoder to the sink, and finish adds the last padded block and the tag.
 * A Reader first runs precheck, which judges the text's length and its first and last characters
 * without the key. Each step then reads one chunk of text, decodes it, and take() routes the bytes
 * to the header, the Mac and Cipher, or the tag. open reads a token twice, so decryption starts
 * only on a token whose MAC matched.
 */
#include "concierge/fernet.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "common/base64.h"
#include "common/errors.h"
#include "common/hash.h"

namespace mirn::concierge::fernet {
namespace {

// 16: the Mac is keyed with the first kHalf key bytes, the Cipher with the kHalf bytes from
// key.data() + kHalf.
constexpr std::size_t kHalf = kKeySize / 2;
constexpr std::size_t kBlock = 16;
// The smallest token: header, one cipher block, MAC.
constexpr std::uint64_t kMinSize = kHeaderSize + kBlock + kMacSize;
// Both Reader and wrong_size_fault read the text this many characters at a time, so their memory
// does not grow with the token.
constexpr std::size_t kTextChunk = 1 << 20;  // multiple of 4: whole base64 groups

// OpenSSL failures, and refused input while sealing, throw; the Reader reports refused input as a
// Status instead.
[[noreturn]] void unavailable(const char* what) { throw CryptoError(std::string("cannot ") + what); }

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// HMAC-SHA256 under the signing half of the key.
class Mac {
 public:
  explicit Mac(const unsigned char* key) {
    // A failed fetch leaves ctx_ null, which the check below turns into a CryptoError.
    mac_ = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    ctx_ = mac_ ? EVP_MAC_CTX_new(mac_) : nullptr;
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    if (!ctx_ || EVP_MAC_init(ctx_, key, kHalf, params) != 1) unavailable("start HMAC-SHA256");
  }
  ~Mac() {
    EVP_MAC_CTX_free(ctx_);
    EVP_MAC_free(mac_);
  }
  Mac(const Mac&) = delete;
  Mac& operator=(const Mac&) = delete;
  void update(const unsigned char* p, std::size_t n) {
    if (n && EVP_MAC_update(ctx_, p, n) != 1) unavailable("compute HMAC-SHA256");
  }
  std::string final() {
    unsigned char out[kMacSize];
    std::size_t len = 0;
    // Anything but exactly kMacSize bytes counts as a failure, so a returned tag always has 32
    // bytes.
    if (EVP_MAC_final(ctx_, out, &len, sizeof out) != 1 || len != kMacSize) unavailable("compute HMAC-SHA256");
    return std::string(reinterpret_cast<const char*>(out), len);
  }

 private:
  EVP_MAC* mac_ = nullptr;
  EVP_MAC_CTX* ctx_ = nullptr;
};

// AES-128-CBC under the encrypting half, PKCS#7 padding by OpenSSL.
class Cipher {
 public:
  Cipher(const unsigned char* key, const unsigned char* iv, bool encrypt) {
    ctx_ = EVP_CIPHER_CTX_new();
    if (!ctx_ || EVP_CipherInit_ex(ctx_, EVP_aes_128_cbc(), nullptr, key, iv, encrypt ? 1 : 0) != 1)
      unavailable("start AES-128-CBC");
  }
  ~Cipher() { EVP_CIPHER_CTX_free(ctx_); }
  Cipher(const Cipher&) = delete;
  Cipher& operator=(const Cipher&) = delete;
  // Appends the output for n more input bytes; false when the input is refused.
  bool update(const unsigned char* p, std::size_t n, std::string& out) {
    while (n > 0) {
      // EVP_CipherUpdate takes an int length, so larger inputs go in pieces of at most INT_MAX / 2
      // bytes.
      const int take = static_cast<int>(std::min<std::size_t>(n, INT_MAX / 2));
      const std::size_t start = out.size();
      // CBC can release bytes held over from earlier calls together with the new ones, up to one
      // block more than take, so that much room is made first and trimmed to len after.
      out.resize(start + static_cast<std::size_t>(take) + kBlock);
      int len = 0;
      if (EVP_CipherUpdate(ctx_, reinterpret_cast<unsigned char*>(out.data() + start), &len, p, take) != 1)
        return false;
      out.resize(start + static_cast<std::size_t>(len));
      p += take;
      n -= static_cast<std::size_t>(take);
    }
    return true;
  }
  // Appends the last block; false on bad padding.
  bool finish(std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + kBlock);
    int len = 0;
    const bool ok = EVP_CipherFinal_ex(ctx_, reinterpret_cast<unsigned char*>(out.data() + start), &len) == 1;
    out.resize(start + (ok ? static_cast<std::size_t>(len) : 0));
    return ok;
  }

 private:
  EVP_CIPHER_CTX* ctx_ = nullptr;
};

// Most significant byte first: 0x0102 gives out[6] = 0x01, out[7] = 0x02 and zeros before.
void put_be64(std::uint64_t v, unsigned char* out) {
  for (int i = 7; i >= 0; --i, v >>= 8) out[i] = static_cast<unsigned char>(v & 0xFF);
}

// Size of the decoded token text, from its length and last two characters.
std::optional<std::uint64_t> token_size(const ByteSource& source, std::uint64_t offset, std::uint64_t size) {
  // Under one 4-character group, or when the last two characters cannot be read, there is no size;
  // those two characters are where any '=' padding sits.
  if (size < 4) return std::nullopt;
  char tail[2];
  if (source.read_at(offset + size - 2, tail, 2) != 2) return std::nullopt;
  return base64::decoded_size(size, std::string_view(tail, 2));
}

// A token of a size that no token has may be no base64 at all: that is the
// fault to name, before the size.
Status wrong_size_fault(const ByteSource& source, std::uint64_t offset, std::uint64_t size) {
  // Decodes the whole range and discards the output, only to learn whether the text is base64 at
  // all: 4 valid characters decode to 3 bytes, under kMinSize, so kCorrupt; a character the
  // decoder refuses gives kBadBase64.
  base64::StreamDecoder text(base64::Alphabet::kUrlSafe);
  std::vector<char> buf(kTextChunk);
  std::string decoded;
  for (std::uint64_t at = 0; at < size;) {
    const std::size_t n = source.read_at(offset + at, buf.data(),
                                         static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), size - at)));
    if (n == 0) break;
    if (!text.update(std::string_view(buf.data(), n), decoded)) return Status::kBadBase64;
    // Cleared each round so the discarded output never exceeds one chunk.
    decoded.clear();
    at += n;
  }
  return text.finish(decoded) ? Status::kCorrupt : Status::kBadBase64;
}

}  // namespace

// Keeps its own copy of the key, wiped at destruction. bytes holds raw token bytes not yet signed
// and encoded, out the text for the sink; cipher is made by the Sealer constructor once the IV is
// checked.
struct Sealer::State {
  Key key;
  Mac mac;
  std::unique_ptr<Cipher> cipher;
  base64::StreamEncoder text{base64::Alphabet::kUrlSafe};
  Sink sink;
  std::string bytes, out;
  State(const Key& k, Sink s) : key(k), mac(k.data()), sink(std::move(s)) {}
  ~State() { OPENSSL_cleanse(key.data(), key.size()); }

  // Signs the token bytes produced so far and passes them on as text.
  void emit() {
    // Every byte passing here is both signed and encoded: the header and the ciphertext, never the
    // tag.
    mac.update(bytes_of(bytes), bytes.size());
    text.update(bytes, out);
    bytes.clear();
    // The encoder can hold back bytes short of a 3-byte group, so a call may yield no text, and
    // the sink is then not called.
    if (!out.empty()) sink(out);
    out.clear();
  }
};

Sealer::Sealer(const Key& key, std::uint64_t seconds, std::string_view iv, Sink sink)
    : state_(std::make_unique<State>(key, std::move(sink))) {
  if (iv.size() != kIvSize) throw CryptoError("a Fernet IV has 16 bytes");
  unsigned char header[kHeaderSize];
  // Byte 0 is the version, bytes 1 to 8 the seconds, bytes 9 to 24 the IV, which header + 9 below
  // points at.
  header[0] = kVersion;
  put_be64(seconds, header + 1);
  std::memcpy(header + 9, iv.data(), kIvSize);
  state_->cipher = std::make_unique<Cipher>(state_->key.data() + kHalf, header + 9, true);
  state_->bytes.assign(reinterpret_cast<const char*>(header), sizeof header);
  // The header's 25 bytes give 32 characters at once; one byte waits in the encoder for the
  // ciphertext.
  state_->emit();
}

Sealer::~Sealer() = default;

void Sealer::update(std::string_view plain) {
  if (!state_->cipher->update(bytes_of(plain), plain.size(), state_->bytes)) unavailable("encrypt");
  state_->emit();
}

void Sealer::finish() {
  // The padded last block still goes through emit, so it is signed before mac.final() is taken.
  if (!state_->cipher->finish(state_->bytes)) unavailable("encrypt");
  state_->emit();
  const std::string tag = state_->mac.final();
  // The tag goes straight to the encoder, since the MAC covers only what precedes it. A one-block
  // token has 25 + 16 + 32 = 73 bytes: 24 full groups and one byte, so finish adds a group with
  // two '=' for 100 characters.
  state_->text.update(tag, state_->out);
  state_->text.finish(state_->out);
  state_->sink(state_->out);
  state_->out.clear();
}

Status precheck(const ByteSource& source, std::uint64_t offset, std::uint64_t size) {
  // The decoded size must leave whole 16-byte blocks between header and tag: 89 bytes leave 32,
  // two blocks, and pass; 90 leave 33 and fail, as does anything under kMinSize.
  const auto decoded = token_size(source, offset, size);
  if (!decoded || *decoded < kMinSize || (*decoded - kHeaderSize - kMacSize) % kBlock != 0)
    return wrong_size_fault(source, offset, size);
  char head[4];
  if (source.read_at(offset, head, 4) != 4) return Status::kCorrupt;
  // The first 4 characters decode to 3 bytes, the first of which is the version.
  const auto first = base64::decode_url(std::string_view(head, 4));
  if (!first) return Status::kBadBase64;
  return static_cast<unsigned char>((*first)[0]) == kVersion ? Status::kOk : Status::kCorrupt;
}

// size is the decoded token size, set once precheck passed; decoded counts bytes take() has
// routed; next_text up to text_end is the text still unread. plain holds only the current step's
// plaintext and is wiped before it is dropped.
struct Reader::State {
  Key key;
  const ByteSource& source;
  std::uint64_t next_text, text_end;
  std::uint64_t size = 0;  // decoded bytes
  std::uint64_t decoded = 0;
  bool decrypt;
  Status status = Status::kOk;
  bool done = false;
  Mac mac;
  std::unique_ptr<Cipher> cipher;
  unsigned char header[kHeaderSize] = {};
  std::string tag;
  base64::StreamDecoder text{base64::Alphabet::kUrlSafe};
  std::vector<char> buf = std::vector<char>(kTextChunk);
  std::string bytes, plain;

  State(const Key& k, const ByteSource& s, std::uint64_t offset, std::uint64_t n, bool d)
      : key(k), source(s), next_text(offset), text_end(offset + n), decrypt(d), mac(k.data()) {}
  ~State() {
    OPENSSL_cleanse(key.data(), key.size());
    OPENSSL_cleanse(plain.data(), plain.size());
  }

  void fail(Status s) {
    // Only the first fault is kept; later ones just stop the reading.
    if (status == Status::kOk) status = s;
    done = true;
  }

  // Routes decoded bytes to the header, the cipher and the tag.
  void take(const unsigned char* p, std::size_t n) {
    // From here on the bytes are tag: with size 89, bytes 0 to 24 are header, 25 to 56 ciphertext,
    // 57 to 88 tag. take() runs only after a passed precheck, so size is at least kMinSize and
    // this does not wrap.
    const std::uint64_t mac_start = size - kMacSize;
    while (n > 0) {
      if (decoded < kHeaderSize) {
        const std::size_t k = std::min<std::size_t>(n, kHeaderSize - decoded);
        std::memcpy(header + decoded, p, k);
        mac.update(p, k);
        decoded += k;
        p += k;
        n -= k;
        if (decoded == kHeaderSize) {
          if (header[0] != kVersion) return fail(Status::kCorrupt);
          // The cipher can start only once the IV is complete; without decrypt none is made and
          // the middle bytes go to the Mac alone.
          if (decrypt) cipher = std::make_unique<Cipher>(key.data() + kHalf, header + 9, false);
        }
      } else if (decoded < mac_start) {
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, mac_start - decoded));
        mac.update(p, k);
        // With padding on, OpenSSL holds back the last decrypted block, so it comes out only from
        // finish, after the MAC verdict.
        if (cipher && !cipher->update(p, k, plain)) return fail(Status::kCorrupt);
        decoded += k;
        p += k;
        n -= k;
      } else {
        // Bytes past size would lengthen the tag; the check on decoded in step() refuses that.
        tag.append(reinterpret_cast<const char*>(p), n);
        decoded += n;
        n = 0;
      }
    }
  }

  bool step() {
    // One chunk of text per call, true while more remains; each fail(...), false records the fault
    // and returns in one expression.
    if (done) return false;
    if (next_text >= text_end) {
      // At the end of the text the decoder's held-back bytes are flushed and routed before the
      // verdict.
      if (!text.finish(bytes)) return fail(Status::kBadBase64), false;
      take(bytes_of(bytes), bytes.size());
      bytes.clear();
      if (done) return false;
      // The verdict; the last plaintext block is released only after it.
      if (decoded != size || !hash::constant_time_equal(mac.final(), tag)) return fail(Status::kCorrupt), false;
      if (cipher && !cipher->finish(plain)) return fail(Status::kCorrupt), false;
      done = true;
      return false;
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), text_end - next_text));
    const std::size_t got = source.read_at(next_text, buf.data(), want);
    if (got != want) return fail(Status::kCorrupt), false;
    next_text += got;
    if (!text.update(std::string_view(buf.data(), got), bytes)) return fail(Status::kBadBase64), false;
    take(bytes_of(bytes), bytes.size());
    bytes.clear();
    return !done;
  }
};

Reader::Reader(const Key& key, const ByteSource& source, std::uint64_t offset, std::uint64_t size, bool decrypt)
    : state_(std::make_unique<State>(key, source, offset, size, decrypt)) {
  // A failed precheck becomes the status with done set, so next() and finish() return at once with
  // it.
  const Status pre = precheck(source, offset, size);
  if (pre != Status::kOk) {
    state_->fail(pre);
    return;
  }
  state_->size = *token_size(source, offset, size);
}

Reader::~Reader() = default;

bool Reader::next(std::string_view* piece) {
  State& s = *state_;
  // The previous piece is wiped first, so a piece stays valid only until the next call.
  OPENSSL_cleanse(s.plain.data(), s.plain.size());
  s.plain.clear();
  const bool more = s.step();
  *piece = s.plain;
  // The last step returns false yet may release the final plaintext block; the caller still gets
  // it, and the following call returns false.
  return more || !s.plain.empty();
}

Status Reader::finish() {
  State& s = *state_;
  while (s.step()) {
    OPENSSL_cleanse(s.plain.data(), s.plain.size());
    s.plain.clear();
  }
  OPENSSL_cleanse(s.plain.data(), s.plain.size());
  s.plain.clear();
  return s.status;
}

std::string seal(const Key& key, std::uint64_t seconds, std::string_view iv, std::string_view plain) {
  std::string token;
  Sealer sealer(key, seconds, iv, [&](std::string_view text) { token += text; });
  sealer.update(plain);
  sealer.finish();
  return token;
}

std::optional<std::string> open(const Key& key, std::string_view token) {
  const MemorySource source(token);
  {
    // First pass without decryption: only sizes and the MAC are checked, over the whole token.
    Reader check(key, source, 0, token.size(), false);
    if (check.finish() != Status::kOk) return std::nullopt;
  }
  Reader reader(key, source, 0, token.size(), true);
  std::string plain;
  std::string_view piece;
  while (reader.next(&piece)) plain += piece;
  if (reader.finish() != Status::kOk) return std::nullopt;
  return plain;
}

}  // namespace mirn::concierge::fernet
