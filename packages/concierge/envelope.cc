/*
 * Writes and reads the Fernet envelope of a bundle as a stream. Sealing sends the pretty JSON
 * head, with a fresh salt, to the sink and leaves the object open. A fernet::Sealer then streams
 * the token into the same sink before finish closes the object. Reading first scans the source
 * through a buffered Cursor, and a Scanner reads the members one by one, keeping only the token's
 * offset and size. It sorts the bytes into: not ours, our envelope with a fault, or a usable
 * envelope. open_envelope then prechecks the token, derives the key, runs a MAC-only pass, and
 * only after that hands a decrypting reader to the caller.
 */
#include "concierge/envelope.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "common/base64.h"
#include "common/hash.h"
#include "common/json.h"
#include "common/literal.h"
#include "concierge/errors.h"
#include "vault/crypto.h"

namespace mirn::concierge {
namespace {

// Members other than the token are small; anything larger is no envelope of ours.
constexpr std::size_t kMaxMember = 1 << 20;

// Copies the vault derivation's output into a Fernet key. Any CryptoError, such as one for a salt
// the derivation refuses, is reported as a wrong passphrase, so callers see a single message.
fernet::Key derive(std::string_view passphrase, std::string_view salt) {
  fernet::Key key{};
  try {
    const vault::SecretKey derived = vault::derive_key(passphrase, salt);
    std::memcpy(key.data(), derived.data(), key.size());
  } catch (const CryptoError&) {
    throw BundleCryptoError(kWrongPassphrase);  // a salt the derivation refuses
  }
  return key;
}

// A forward reader over a source with a window of buffered bytes.
class Cursor {
 public:
  explicit Cursor(const ByteSource& source) : source_(source), buf_(1 << 16) {}

  std::uint64_t pos() const { return pos_; }
  // Returns -1 at the end of the source, otherwise the byte as 0..255, so a byte above 127 is
  // never mistaken for the end.
  int peek() {
    if (pos_ >= end_ && !fill()) return -1;
    return static_cast<unsigned char>(buf_[pos_ - start_]);
  }
  int get() {
    const int c = peek();
    if (c >= 0) ++pos_;
    return c;
  }
  void skip_ws() {
    for (int c = peek(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = peek()) ++pos_;
  }
  // Moves past the next '"' and returns its offset; nullopt at the end.
  std::optional<std::uint64_t> find_quote() {
    for (;;) {
      if (pos_ >= end_ && !fill()) return std::nullopt;
      const char* from = buf_.data() + (pos_ - start_);
      // Only the buffered window is searched. On a miss pos_ jumps to end_ and the next loop
      // refills from there, so a token spanning many windows is passed over without being copied.
      const void* hit = std::memchr(from, '"', static_cast<std::size_t>(end_ - pos_));
      if (hit) {
        const std::uint64_t at = pos_ + static_cast<std::uint64_t>(static_cast<const char*>(hit) - from);
        pos_ = at + 1;
        return at;
      }
      pos_ = end_;
    }
  }

 private:
  // Starts a fresh window at pos_ and drops earlier bytes, so nothing before pos_ can be read
  // again. It returns false when the source yields nothing, which callers treat as the end.
  bool fill() {
    start_ = pos_;
    end_ = start_ + source_.read_at(start_, buf_.data(), buf_.size());
    return end_ > start_;
  }

  const ByteSource& source_;
  std::vector<char> buf_;
  std::uint64_t pos_ = 0, start_ = 0, end_ = 0;
};

// kEnd means the input ran out, kTooLong means a value passed kMaxMember, and kSyntax means an
// unbalanced close or an unparsable piece.
enum class Fault { kNone, kSyntax, kEnd, kTooLong };

// The raw text of one JSON value (strings, numbers, literals, nested
// containers), for the JSON reader to check and decode.
Fault capture_value(Cursor& in, std::string& raw) {
  // Depth and the in-string flag keep commas and braces inside strings from ending the value. In
  // "a\"b" the escape branch copies the backslash and the quote together, so that quote does not
  // close the string.
  int depth = 0;
  bool in_string = false;
  for (;;) {
    const int c = in.get();
    if (c < 0) return Fault::kEnd;
    // The size check comes before the append. A value that is too long therefore returns kTooLong
    // with raw holding exactly its first kMaxMember bytes, which long_salt_fault inspects.
    if (raw.size() >= kMaxMember) return Fault::kTooLong;
    raw += static_cast<char>(c);
    if (in_string) {
      if (c == '\\') {
        const int e = in.get();
        if (e < 0) return Fault::kEnd;
        raw += static_cast<char>(e);
      } else if (c == '"') {
        in_string = false;
        if (depth == 0) return Fault::kNone;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '{':
      case '[':
        ++depth;
        break;
      case '}':
      case ']':
        // A close bracket with nothing open, for example a value starting with '}', is a syntax
        // fault.
        if (--depth < 0) return Fault::kSyntax;
        if (depth == 0) return Fault::kNone;
        break;
      default:
        if (depth == 0) {
          // A scalar ends before a delimiter, which stays unread.
          const int n = in.peek();
          if (n < 0 || n == ',' || n == '}' || n == ' ' || n == '\t' || n == '\n' || n == '\r') return Fault::kNone;
        }
    }
  }
}

struct Scanner {
  Cursor in;
  EnvelopeScan out;
  bool ours = false;
  bool foreign = false;  // a format member that is not ours
  std::optional<Json> salt;
  bool token_seen = false;
  // Tells a string token, whose offset is recorded, apart from any other JSON value under "token",
  // which finish reports as not base64.
  bool token_is_text = false;
  std::string long_member_fault_;

  explicit Scanner(const ByteSource& source) : in(source) {}

  // A structural fault: only our envelope has a say in it; a text cut off
  // before its format is known is taken for a cut envelope, since no age
  // file begins with "{".
  EnvelopeScan broken(Fault fault) {
    if (ours && fault == Fault::kTooLong && !long_member_fault_.empty()) return fault_of(long_member_fault_);
    if (ours || fault == Fault::kEnd) return fault_of(kWrongPassphrase);
    return EnvelopeScan{};
  }
  static EnvelopeScan fault_of(const std::string& message) {
    EnvelopeScan s;
    s.kind = EnvelopeScan::Kind::kFault;
    s.fault = message;
    return s;
  }

  Fault member_value(const std::string& key) {
    in.skip_ws();
    // A string token takes a fast path that records its offset and length without copying it. This
    // lets a token of any size pass without reaching kMaxMember; every other value is captured and
    // parsed.
    if (key == "token" && in.peek() == '"') {
      in.get();
      const std::uint64_t start = in.pos();
      const auto quote = in.find_quote();
      if (!quote) return Fault::kEnd;
      token_seen = token_is_text = true;
      out.token_offset = start;
      out.token_size = *quote - start;
      return Fault::kNone;
    }
    std::string raw;
    if (const Fault f = capture_value(in, raw); f != Fault::kNone) {
      // Keeps the message for broken(), which uses it only if the envelope has already proved to
      // be ours.
      if (f == Fault::kTooLong) long_member_fault_ = key == "salt" ? long_salt_fault(raw) : kWrongPassphrase;
      return f;
    }
    Json value;
    if (!json::try_parse(raw, &value)) return Fault::kSyntax;
    if (key == "format") {
      if (value.is_string() && value.get_ref<const std::string&>() == kEnvelopeFormat) {
        ours = true;
      } else {
        foreign = true;
        if (value.is_string()) out.other_format = value.get<std::string>();
      }
    } else if (key == "salt") {
      // A repeated salt member replaces the earlier one.
      salt = std::move(value);
    } else if (key == "token") {
      token_seen = true;
      token_is_text = false;
    }
    return Fault::kNone;
  }

  // A salt too long to hold is named by what is wrong with it: characters
  // that base64 has not, else its length. The rest of it is read to see.
  std::string long_salt_fault(const std::string& head) {
    const auto base64_char = [](int c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
             c == '=';
    };
    // A value that does not start with a quote cannot be a salt string.
    if (head.front() != '"') return "Fernet envelope has no salt";
    const char* const not_base64 = "Fernet envelope salt is not valid base64";
    if (!std::all_of(head.begin() + 1, head.end(), base64_char)) return not_base64;
    // Reads the rest of the salt string from the cursor. The scan ends after this, because the
    // caller returns through broken().
    for (int c = in.get(); c != '"'; c = in.get()) {
      if (c < 0) return kWrongPassphrase;  // cut off
      if (!base64_char(c)) return not_base64;
    }
    return "Fernet envelope salt is too long (over " + std::to_string(kMaxMember) + " characters)";
  }

  EnvelopeScan run() {
    in.skip_ws();
    // If the first non-space byte is not '{', the bytes are not an envelope and go on to the next
    // reader.
    if (in.get() != '{') return EnvelopeScan{};
    in.skip_ws();
    if (in.peek() == '}') {
      in.get();
    } else {
      for (;;) {
        in.skip_ws();
        if (in.peek() < 0) return broken(Fault::kEnd);
        if (in.peek() != '"') return broken(Fault::kSyntax);
        std::string raw_key;
        if (const Fault f = capture_value(in, raw_key); f != Fault::kNone) return broken(f);
        Json key;
        if (!json::try_parse(raw_key, &key) || !key.is_string()) return broken(Fault::kSyntax);
        in.skip_ws();
        const int colon = in.get();
        if (colon != ':') return broken(colon < 0 ? Fault::kEnd : Fault::kSyntax);
        if (const Fault f = member_value(key.get_ref<const std::string&>()); f != Fault::kNone) return broken(f);
        // Stops as soon as a format member names another format, carrying that name so the caller
        // can report it.
        if (foreign) return EnvelopeScan{.other_format = out.other_format};
        in.skip_ws();
        const int c = in.get();
        if (c == '}') break;
        if (c != ',') return broken(c < 0 ? Fault::kEnd : Fault::kSyntax);
      }
    }
    in.skip_ws();
    // Bytes after the closing brace are a syntax fault: a fault for our envelope, otherwise simply
    // not an envelope.
    if (in.peek() >= 0) return broken(Fault::kSyntax);
    // Well-formed JSON without our format member is not an envelope.
    if (!ours) return EnvelopeScan{};
    return finish();
  }

  EnvelopeScan finish() {
    // The order of the checks decides the message. A present, valid salt with an empty token
    // string gives "has no token" rather than any base64 fault.
    if (!salt || !salt->is_string() || salt->get_ref<const std::string&>().empty())
      return fault_of("Fernet envelope has no salt");
    std::string why;
    const auto decoded = base64::decode_strict(salt->get_ref<const std::string&>(), &why);
    if (!decoded) return fault_of("Fernet envelope salt is not valid base64");
    if (!token_seen || (token_is_text && out.token_size == 0)) return fault_of("Fernet envelope has no token");
    if (!token_is_text) return fault_of("Fernet envelope token is not valid base64");
    out.kind = EnvelopeScan::Kind::kEnvelope;
    out.salt = *decoded;
    return out;
  }
};

// kBadBase64 gets its own message; any other status that is not OK becomes the wrong-passphrase
// message.
void check_status(fernet::Status status) {
  if (status == fernet::Status::kBadBase64) throw BundleCryptoError("Fernet envelope token is not valid base64");
  if (status != fernet::Status::kOk) throw BundleCryptoError(kWrongPassphrase);
}

}  // namespace

EnvelopeSealer::EnvelopeSealer(std::string_view passphrase, Sink sink, const SealOverrides& overrides)
    : sink_(std::move(sink)) {
  // Salt, IV and time come from the overrides when set, otherwise from random bytes and the
  // current time.
  const std::string salt = overrides.salt ? *overrides.salt : hash::random_bytes(kSaltSize);
  const std::string iv = overrides.iv ? *overrides.iv : hash::random_bytes(fernet::kIvSize);
  const std::uint64_t seconds = overrides.seconds ? *overrides.seconds : static_cast<std::uint64_t>(std::time(nullptr));
  Json head = Json::object();
  head["v"] = 1;
  head["format"] = kEnvelopeFormat;
  head["kdf"] = "argon2id";
  head["kdf_params"] = {{"m", vault::KDF_M}, {"t", vault::KDF_T}, {"p", vault::KDF_P}};
  head["salt"] = base64::encode(salt);
  std::string text = json::pretty(head);
  // The closing "\n}" is cut off and the token string opened, so the token streams in as the last
  // member. The head reaches the sink before the key is derived.
  text.resize(text.size() - 2);  // "\n}": the token follows as the last member
  text += ",\n  \"token\": \"";
  sink_(text);
  fernet::Key key = derive(passphrase, salt);
  sealer_ = std::make_unique<fernet::Sealer>(key, seconds, iv, sink_);
  OPENSSL_cleanse(key.data(), key.size());
}

// The sealer's final bytes must reach the sink before the closing quote and brace.
void EnvelopeSealer::finish() {
  sealer_->finish();
  sealer_.reset();
  sink_("\"\n}\n");
}

EnvelopeScan scan_envelope(const ByteSource& source) { return Scanner(source).run(); }

void open_envelope(const ByteSource& source, const EnvelopeScan& scan, std::string_view passphrase,
                   const std::function<void(fernet::Reader&)>& consume) {
  // What needs no key is checked before the costly derivation.
  check_status(fernet::precheck(source, scan.token_offset, scan.token_size));
  fernet::Key key = derive(passphrase, scan.salt);
  // The destructor cleanses the key on every exit, including when check_status throws.
  struct Wipe {
    fernet::Key& k;
    ~Wipe() { OPENSSL_cleanse(k.data(), k.size()); }
  } wipe{key};
  {
    // The first reader, with false, only checks the MAC, so consume receives nothing until the
    // whole token has verified.
    fernet::Reader mac_pass(key, source, scan.token_offset, scan.token_size, false);
    check_status(mac_pass.finish());
  }
  fernet::Reader reader(key, source, scan.token_offset, scan.token_size, true);
  OPENSSL_cleanse(key.data(), key.size());
  consume(reader);
}

std::string encrypt_bytes_fernet(std::string_view data, std::string_view passphrase, const SealOverrides& overrides) {
  std::string out;
  EnvelopeSealer sealer(
      passphrase, [&](std::string_view text) { out += text; }, overrides);
  sealer.update(data);
  sealer.finish();
  return out;
}

// Maps each scan result to its error, naming another format when the envelope names one.
std::string decrypt_bytes_fernet(std::string_view envelope, std::string_view passphrase) {
  const MemorySource source(envelope);
  const EnvelopeScan scan = scan_envelope(source);
  if (scan.kind == EnvelopeScan::Kind::kFault) throw BundleCryptoError(scan.fault);
  if (scan.kind == EnvelopeScan::Kind::kNotEnvelope) {
    if (scan.other_format) throw BundleCryptoError("unknown envelope format: " + literal(*scan.other_format));
    throw BundleCryptoError("not a Fernet concierge envelope");
  }
  std::string plain;
  // All pieces are gathered first, and the second pass's verdict from finish is checked before the
  // plaintext is returned.
  open_envelope(source, scan, passphrase, [&](fernet::Reader& reader) {
    std::string_view piece;
    while (reader.next(&piece)) plain += piece;
    check_status(reader.finish());
  });
  return plain;
}

}  // namespace mirn::concierge
