/*
 * Downloads the pinned codice-fiscale-js tarball over https, checks its SHA-256 against the
 * expected digest, then unpacks it in memory and writes a provenance file and the comuni cache.
 * download streams the body through on_body, which caps the size and hashes the bytes as they
 * arrive, so the digest is compared before any archive code sees them. The archive is then read
 * twice from the same buffer. check_member_sizes refuses any oversized member, and
 * read_list_member extracts the list; each pass reopens the tarball through open_tarball and walks
 * the headers with next_member. No file is written until parsing has succeeded.
 */
#include "extract/fetch/fetch_comuni.h"

#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "common/fs.h"
#include "common/hash.h"
#include "common/json.h"
#include "common/literal.h"
#include "common/text.h"
#include "extract/comune.h"

namespace mirn::extract {
namespace {

constexpr std::string_view kDefaultRegistry = "https://registry.npmjs.org";
constexpr std::string_view kListName = "lista-comuni.js";

// An unset variable yields an empty string and whitespace is stripped, so callers that test
// empty() treat a blank setting as unset.
std::string env_value(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value ? text::strip(value) : "";
}

// Shared between download and the libcurl write callback through CURLOPT_WRITEDATA; the two flags
// tell download which refusal made the callback stop the transfer.
struct Download {
  CURL* curl = nullptr;
  std::string body;
  hash::Sha256 digest;
  bool too_large = false;
  bool http_error = false;
};

// Counts and hashes as the body arrives; stops at the ceiling, and at once
// for an error status.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& d = *static_cast<Download*>(user);
  long status = 0;
  // The status is read on every chunk, so the body of an error response is never stored; returning
  // 0 makes libcurl abort the transfer with a write error.
  curl_easy_getinfo(d.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) {
    d.http_error = true;
    return 0;
  }
  const std::size_t n = size * count;
  // The ceiling is checked before appending: a body of exactly COMUNI_TARBALL_MAX_BYTES is
  // accepted, one byte more is refused, so no more than that is ever held.
  if (d.body.size() + n > COMUNI_TARBALL_MAX_BYTES) {
    d.too_large = true;
    return 0;
  }
  d.body.append(data, n);
  d.digest.update(data, n);
  return n;
}

void set(CURL* curl, CURLoption option, auto value) {
  // Any option libcurl refuses, such as an unsupported protocol list, becomes an IoError instead
  // of letting the request run with defaults.
  if (curl_easy_setopt(curl, option, value) != CURLE_OK) throw IoError("cannot configure the HTTP client");
}

// The body of an https GET, with the system's trust (or the given PEM file),
// https only across at most five redirects, the time-out over the whole request.
std::string download(const std::string& url, const FetchOptions& options, std::string& digest_hex) {
  static std::once_flag global;
  // curl_global_init must run once per process before handles are used; call_once keeps repeated
  // or concurrent fetches from calling it again.
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  // The handle is freed on every exit path, including each throw below.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw IoError("cannot start the HTTP client");
  Download d;
  d.curl = curl.get();
  // libcurl writes a detailed message here when the transfer fails; it is used only when
  // non-empty, otherwise curl_easy_strerror supplies the text.
  char error[CURL_ERROR_SIZE] = "";
  const std::string agent(COMUNI_USER_AGENT);
  set(d.curl, CURLOPT_URL, url.c_str());
  set(d.curl, CURLOPT_PROTOCOLS_STR, "https");
  set(d.curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(d.curl, CURLOPT_FOLLOWLOCATION, 1L);
  set(d.curl, CURLOPT_MAXREDIRS, 5L);
  set(d.curl, CURLOPT_SSL_VERIFYPEER, 1L);
  set(d.curl, CURLOPT_SSL_VERIFYHOST, 2L);
  set(d.curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout_seconds * 1000));
  set(d.curl, CURLOPT_NOSIGNAL, 1L);
  set(d.curl, CURLOPT_USERAGENT, agent.c_str());
  set(d.curl, CURLOPT_ERRORBUFFER, error);
  set(d.curl, CURLOPT_WRITEFUNCTION, on_body);
  set(d.curl, CURLOPT_WRITEDATA, &d);
  // An explicit ca_file in the options wins over MIRN_COMUNI_CA_FILE; when both are empty
  // CURLOPT_CAINFO is left alone and libcurl's default trust applies.
  std::string ca_file;
  if (options.ca_file) {
    ca_file = options.ca_file->string();
  } else {
    ca_file = env_value(ENV_COMUNI_CA_FILE);
  }
  if (!ca_file.empty()) set(d.curl, CURLOPT_CAINFO, ca_file.c_str());

  const CURLcode rc = curl_easy_perform(d.curl);
  long status = 0;
  // Read again after the transfer because an error status with an empty body never reaches
  // on_body, so only this check catches it.
  curl_easy_getinfo(d.curl, CURLINFO_RESPONSE_CODE, &status);
  // The flags are tested before rc: when on_body stops the transfer, rc is only a write error, and
  // reporting that would hide the real reason.
  if (d.http_error || (rc == CURLE_OK && status >= 400)) {
    throw IoError("HTTP " + std::to_string(status) + " for " + url);
  }
  if (d.too_large) {
    throw ComuniTarballTooLargeError("tarball " + literal(url) + " exceeds the " +
                                     std::to_string(COMUNI_TARBALL_MAX_BYTES) + "-byte ceiling (received >" +
                                     std::to_string(COMUNI_TARBALL_MAX_BYTES) + " bytes)");
  }
  // Any other libcurl failure lands here, for example a time-out or a certificate that does not
  // verify.
  if (rc != CURLE_OK) {
    throw IoError("cannot fetch " + url + ": " + (error[0] ? std::string(error) : curl_easy_strerror(rc)));
  }
  digest_hex = d.digest.hex_digest();
  return std::move(d.body);
}

using Archive = std::unique_ptr<struct archive, decltype(&archive_read_free)>;

// The body as a gzip-compressed tar archive in memory.
Archive open_tarball(const std::string& body, const std::string& url) {
  Archive a(archive_read_new(), archive_read_free);
  if (!a) throw IoError("cannot start the archive reader");
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  // The reader points into body without copying, so body must outlive the returned Archive; both
  // callers keep it alive for the whole pass.
  if (archive_read_open_memory(a.get(), body.data(), body.size()) != ARCHIVE_OK) {
    throw InvalidValueError("tarball " + url +
                            " is not a gzip-compressed tar archive: " + archive_error_string(a.get()));
  }
  return a;
}

// The next member's header; false at the end. Anything but a gzip-compressed
// tar archive is refused.
bool next_member(struct archive* a, struct archive_entry** entry, const std::string& url) {
  const int rc = archive_read_next_header(a, entry);
  if (rc == ARCHIVE_EOF) return false;
  // ARCHIVE_WARN still counts as a readable header; only worse codes are refused.
  if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
    const char* why = archive_error_string(a);
    throw InvalidValueError("tarball " + url + " is not a gzip-compressed tar archive: " + (why ? why : "unreadable"));
  }
  // Filter 0 is the outermost one. An uncompressed tar would read without error, so it is refused
  // here explicitly.
  if (archive_filter_code(a, 0) != ARCHIVE_FILTER_GZIP) {
    throw InvalidValueError("tarball " + url + " is not a gzip-compressed tar archive: not gzip");
  }
  return true;
}

// Backslash separators become forward slashes, so names compare and print the same whichever
// separator the archive used.
std::string member_name(struct archive_entry* entry) {
  const char* name = archive_entry_pathname(entry);
  std::string out = name ? name : "";
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// Every member's size is checked before any member is read.
void check_member_sizes(const std::string& body, const std::string& url) {
  Archive a = open_tarball(body, url);
  struct archive_entry* entry = nullptr;
  while (next_member(a.get(), &entry, url)) {
    // Uses the size declared in each header, so an oversized member is refused without
    // decompressing its data, which is skipped rather than read.
    const la_int64_t size = archive_entry_size(entry);
    if (size > static_cast<la_int64_t>(COMUNI_MEMBER_MAX_BYTES)) {
      throw ComuniMemberTooLargeError("tarball member " + member_name(entry) + " is " + std::to_string(size) +
                                      " bytes, over the " + std::to_string(COMUNI_MEMBER_MAX_BYTES) + "-byte ceiling");
    }
    archive_read_data_skip(a.get());
  }
}

// Returns the first regular file whose name ends in lista-comuni.js; directories and other
// non-regular members are skipped.
std::string read_list_member(const std::string& body, const std::string& url) {
  Archive a = open_tarball(body, url);
  struct archive_entry* entry = nullptr;
  while (next_member(a.get(), &entry, url)) {
    if (!member_name(entry).ends_with(kListName) || archive_entry_filetype(entry) != AE_IFREG) {
      archive_read_data_skip(a.get());
      continue;
    }
    std::string data;
    // Reads in 64 KiB chunks and counts the bytes actually decompressed, so the member ceiling is
    // enforced here too and not only from the header size.
    char buffer[65536];
    for (;;) {
      const la_ssize_t n = archive_read_data(a.get(), buffer, sizeof buffer);
      if (n < 0) throw InvalidValueError("cannot read " + member_name(entry) + " in tarball " + url);
      if (n == 0) break;
      data.append(buffer, static_cast<std::size_t>(n));
      if (data.size() > COMUNI_MEMBER_MAX_BYTES) throw ComuniMemberTooLargeError("tarball member over the ceiling");
    }
    // An empty list member ends the search and is reported as not found, without trying later
    // members.
    if (data.empty()) break;
    if (!text::is_valid_utf8(data)) {
      throw InvalidValueError(member_name(entry) + " in tarball " + url + " is not UTF-8 text");
    }
    return data;
  }
  throw NotFoundError(std::string(kListName) + " not found in tarball " + url);
}

}  // namespace

std::string pinned_tarball_url() {
  std::string registry = env_value(ENV_COMUNI_REGISTRY);
  if (registry.empty()) registry = kDefaultRegistry;
  while (registry.ends_with('/')) registry.pop_back();
  if (!text::lower(registry).starts_with("https://")) {
    throw InvalidValueError(std::string(ENV_COMUNI_REGISTRY) + " must be an https:// address, got: " + registry);
  }
  return registry + std::string(COMUNI_TARBALL_PATH);
}

std::filesystem::path fetch_pinned_comuni(const FetchOptions& options) {
  // Explicit options win over the cache path and registry URL. The https check is repeated because
  // an explicit url bypasses pinned_tarball_url.
  std::filesystem::path destination = options.destination ? *options.destination : cached_json_path();
  const std::string url = options.url ? *options.url : pinned_tarball_url();
  if (!text::lower(url).starts_with("https://")) throw InvalidValueError("only https:// tarball addresses: " + url);
  // The folder is created before the download, so it may exist even when the fetch is then
  // refused.
  fs::Env::posix().create_dirs(destination.parent_path());

  std::string digest;
  const std::string body = download(url, options, digest);
  // Only the pinned bytes are ever unpacked.
  if (digest != options.expected_sha256) {
    throw ComuniDigestMismatchError("SHA-256 mismatch for " + url + ": got " + digest + ", expected " +
                                    options.expected_sha256);
  }
  // Runs before read_list_member, so no member is decompressed until every declared size is within
  // the ceiling.
  check_member_sizes(body, url);
  const std::vector<ComuneRecord> rows = parse_lista_comuni_js(read_list_member(body, url));

  Json records = Json::array();
  for (const ComuneRecord& row : rows) records.push_back(row.to_json());
  // Besides the source details, the provenance records the address, the digest, the row count and
  // every record as JSON.
  const Json provenance{{"source", "codice-fiscale-js"},
                        {"version", CODICE_FISCALE_JS_VERSION},
                        {"license", COMUNI_LICENSE},
                        {"tarball", url},
                        {"sha256", digest},
                        {"count", rows.size()},
                        {"comuni", records}};
  // Provenance first: a cache is never left without it.
  std::filesystem::path meta = destination;
  // replace_extension swaps only the last extension: lista-comuni-2.3.23.json becomes
  // lista-comuni-2.3.23.meta.json in the same folder.
  meta.replace_extension(".meta.json");
  fs::Env::posix().write_atomic(meta, json::pretty(provenance, json::Ascii::kRaw) + "\n");
  // The cache text comes from comuni_cache_text(rows), not from the records JSON built above.
  fs::Env::posix().write_atomic(destination, comuni_cache_text(rows));
  return destination;
}

}  // namespace mirn::extract
