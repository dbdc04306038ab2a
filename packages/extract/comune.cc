/*
 * Loads the table of comune records and answers lookups by code and by name. load_comuni picks a
 * file: a given path, or else the versioned cache file, or else packaged synthetic data. table_for
 * parses each file once per process and parses again when its size or modification time changes.
 * ComuneTable keeps the rows plus two open-addressed indexes that map a normalised name or an
 * upper-cased code to a chain of row numbers in file order. Each lookup uses the table it is
 * passed or, given null, loads the default one and keeps it alive for the call.
 */
#include "extract/comune.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "common/fs.h"
#include "common/literal.h"
#include "common/paths.h"
#include "common/regex.h"
#include "common/text.h"
#include "extract/comune_rows.h"

namespace mirn::extract {
namespace {

// An unset variable and an empty one both give "", and callers treat both as not set.
std::string env_value(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The accented vowels of the published spelling rule, each two bytes in UTF-8.
constexpr std::string_view kAccented[][2] = {
    {"\u00e0", "a"}, {"\u00e1", "a"}, {"\u00e8", "e"}, {"\u00e9", "e"}, {"\u00ec", "i"},
    {"\u00ed", "i"}, {"\u00f2", "o"}, {"\u00f3", "o"}, {"\u00f9", "u"}, {"\u00fa", "u"},
    {"\u00c0", "a"}, {"\u00c1", "a"}, {"\u00c8", "e"}, {"\u00c9", "e"}, {"\u00cc", "i"},
    {"\u00cd", "i"}, {"\u00d2", "o"}, {"\u00d3", "o"}, {"\u00d9", "u"}, {"\u00da", "u"},
};

// Returns the plain vowel for an accented one starting at byte i, or an empty view; substr clips
// at the end, so a lone lead byte at the end matches nothing.
std::string_view plain_vowel(std::string_view s, std::size_t i) {
  for (const auto& [accented, plain] : kAccented) {
    if (s.substr(i, accented.size()) == accented) return plain;
  }
  return {};
}

std::string upper_code(std::string_view code) { return text::upper(text::strip(code)); }

// A row of a JSON array in either form.
ComuneRecord row_from_json(const Json& row) {
  // Object rows need all four keys, checked before any is read; extra keys are ignored.
  if (row.is_object()) {
    ComuneRecord record;
    for (const char* key : {"cc", "prov", "nome", "active"}) {
      if (!row.contains(key)) throw MissingKeyError("comune row without " + literal(key) + ": " + literal(row));
    }
    record.cc = text_form(row.at("cc"));
    record.prov = text_form(row.at("prov"));
    record.nome = text_form(row.at("nome"));
    record.active = json::truthy(row.at("active"));
    return record;
  }
  // Array rows need at least four entries and ignore the rest; the flag is active only for the
  // number 1 or true, so "1" as a string or 2 read as inactive, unlike the truthiness used for
  // objects.
  if (row.is_array() && row.size() >= 4) {
    const Json& flag = row.at(3);
    const bool one = (flag.is_number() && flag.get<double>() == 1.0) || flag == true;
    return ComuneRecord{text_form(row.at(0)), text_form(row.at(1)), text_form(row.at(2)), one};
  }
  throw InvalidValueError("unexpected comune row: " + literal(row));
}

// Invalid UTF-8 is refused first. Then a .js extension goes to the JS parser, then the plain row
// reader is tried, and only then a JSON array.
std::vector<ComuneRecord> parse_file(const Path& path) {
  const std::string bytes = fs::Env::posix().read_file(path);
  if (!text::is_valid_utf8(bytes)) throw InvalidValueError(path.string() + ": not UTF-8 text");
  if (path.extension() == ".js") return parse_lista_comuni_js(bytes);
  if (auto rows = read_plain_comune_rows(bytes)) return std::move(*rows);
  Json rows;
  std::string error;
  if (!json::try_parse(bytes, &rows, &error)) throw InvalidValueError(path.string() + ": " + error);
  if (!rows.is_array()) throw InvalidValueError(path.string() + ": comune data is not a JSON array");
  return comune_rows_from_json(rows);
}

// Size plus modification time in nanoseconds stand for one version of a file in the parse cache; a
// rewrite that keeps both is not noticed.
struct FileKey {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileKey&) const = default;
};

std::optional<FileKey> regular_file_key(const Path& path) {
  struct stat st {};
  // A missing path, a folder or any non-regular file gives nullopt, which load_comuni treats as
  // absent.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // For example, 12 seconds and 5 nanoseconds become 12,000,000,005.
  return FileKey{static_cast<std::uint64_t>(st.st_size),
                 static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

struct Loaded {
  FileKey key;
  std::shared_ptr<const ComuneTable> table;
};

// One parse per file per process; a changed size or time parses again.
std::shared_ptr<const ComuneTable> table_for(const Path& path, const FileKey& key) {
  // Keyed by the path's native string, so two spellings of one file are parsed separately; entries
  // are replaced but never removed.
  static std::map<std::string, Loaded> loaded;
  auto it = loaded.find(path.native());
  if (it != loaded.end() && it->second.key == key) return it->second.table;
  // A parse failure throws before the map is touched, so any earlier entry for the path stays.
  auto table = std::make_shared<const ComuneTable>(parse_file(path));
  loaded[path.native()] = Loaded{key, table};
  return table;
}

std::string missing_message() {
  return "No comuni data found. Run mirn-fetch-comuni (make fetch-comuni in a checkout) to fetch the pinned list, "
         "or set " +
         std::string(ENV_COMUNI_CACHE) +
         " to a folder that holds it. Expected cache file: " + cached_json_path().string() + " (codice-fiscale-js " +
         std::string(CODICE_FISCALE_JS_VERSION) + ")";
}

// keep is filled only when no table is passed, and it holds the loaded table for as long as the
// caller uses the returned reference.
const ComuneTable& table_or_loaded(const ComuneTable* table, std::shared_ptr<const ComuneTable>& keep) {
  if (table) return *table;
  keep = load_comuni();
  return *keep;
}

}  // namespace

Json ComuneRecord::to_json() const { return Json{{"cc", cc}, {"prov", prov}, {"nome", nome}, {"active", active}}; }

ComuneTable::ComuneTable(std::vector<ComuneRecord> rows) : rows_(std::move(rows)) {
  // Most rows are spelled as their keys already; only the others are stored.
  std::vector<std::string_view> names(rows_.size()), codes(rows_.size());
  // Each pair is a view slot to redirect and the key it should view.
  std::vector<std::pair<std::string_view*, std::string>> respelled;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    names[i] = rows_[i].nome;
    codes[i] = rows_[i].cc;
    // A row whose normalised name or upper-cased code differs from its stored text gets that key
    // copied into respelled_; the other rows index their own strings.
    if (std::string key = normalize_comune_name(rows_[i].nome); key != names[i]) respelled.emplace_back(&names[i], key);
    if (std::string key = text::upper(rows_[i].cc); key != codes[i]) respelled.emplace_back(&codes[i], key);
  }
  respelled_.reserve(respelled.size());  // never reallocated: the views stay valid
  for (auto& [view, key] : respelled) {
    respelled_.push_back(std::move(key));
    *view = respelled_.back();
  }
  by_name_.build(std::move(names));
  by_code_.build(std::move(codes));
}

// Linear-probing table: slots holds, per distinct key, its first row plus one (0 means empty), and
// next links each row to the next row with the same key, plus one, so duplicates keep file order.
void ComuneTable::KeyIndex::build(std::vector<std::string_view> row_keys) {
  keys = std::move(row_keys);
  // The size is a power of two, at least 16 and at least twice the row count, so probing always
  // reaches an empty slot; 5 rows give 16 slots, 10 rows give 32.
  std::size_t size = 16;
  while (size < keys.size() * 2) size *= 2;
  slots.assign(size, 0);
  next.assign(keys.size(), 0);
  // tails remembers the last row chained at each slot, so each duplicate is appended in constant
  // time.
  std::vector<std::uint32_t> tails(size, 0);
  const std::size_t mask = size - 1;
  for (std::uint32_t row = 0; row < keys.size(); ++row) {
    std::size_t slot = std::hash<std::string_view>()(keys[row]) & mask;
    while (slots[slot] != 0 && keys[slots[slot] - 1] != keys[row]) slot = (slot + 1) & mask;
    if (slots[slot] == 0) {
      slots[slot] = row + 1;
    } else {
      // The slot already holds this key, so tails[slot] was set when its first row was placed.
      next[tails[slot] - 1] = row + 1;
    }
    tails[slot] = row + 1;
  }
}

ComuneTable::Rows ComuneTable::KeyIndex::find(std::string_view key) const {
  const std::size_t mask = slots.size() - 1;
  // Same probe as build; it ends at the first empty slot, which the sizing guarantees exists.
  for (std::size_t slot = std::hash<std::string_view>()(key) & mask; slots[slot] != 0; slot = (slot + 1) & mask) {
    if (keys[slots[slot] - 1] == key) return Rows(&next, slots[slot]);
  }
  // A Rows that starts at 0 is the empty sequence.
  return Rows(&next, 0);
}

ComuneTable::Rows ComuneTable::with_name(std::string_view normalized) const { return by_name_.find(normalized); }

ComuneTable::Rows ComuneTable::with_code(std::string_view upper_code) const { return by_code_.find(upper_code); }

std::string normalize_comune_name(std::string_view name) {
  // The published spelling (upper-case ASCII) is its own normal form.
  const bool published = !name.empty() && name.front() != ' ' && name.back() != ' ' &&
                         std::all_of(name.begin(), name.end(),
                                     [](char c) { return c > ' ' ? c < 0x7F && !(c >= 'a' && c <= 'z') : c == ' '; });
  if (published) return std::string(name);
  const std::string trimmed = text::strip(name);
  std::string plain;
  plain.reserve(trimmed.size() + 4);
  // Each accented vowel becomes its plain vowel plus an apostrophe, so "Città" ends as "CITTA'";
  // other bytes are copied and upper-cased at the end.
  for (std::size_t i = 0; i < trimmed.size();) {
    // Every accented vowel of the rule is U+00C0-U+00FF, led by the byte C3.
    const std::string_view vowel = trimmed[i] == '\xC3' ? plain_vowel(trimmed, i) : std::string_view();
    if (!vowel.empty()) {
      plain += vowel;
      plain += '\'';
      i += 2;
    } else {
      plain += trimmed[i++];
    }
  }
  return text::upper(plain);
}

Path cache_dir() {
  // Order of precedence: the environment variable with ~ expanded, then .cache/comuni under a
  // found source root, then XDG_CACHE_HOME, or else ~/.cache, followed by mirn/comuni.
  if (const std::string set = env_value(ENV_COMUNI_CACHE.data()); !set.empty()) return paths::expand_user(set);
  if (const auto root = paths::source_root()) return *root / ".cache" / "comuni";
  const std::string xdg = env_value("XDG_CACHE_HOME");
  const Path base = xdg.empty() ? paths::home_dir() / ".cache" : Path(xdg);
  return base / "mirn" / "comuni";
}

// The version in the file name makes a new version read a fresh file and ignore older caches.
Path cached_json_path() { return cache_dir() / ("lista-comuni-" + std::string(CODICE_FISCALE_JS_VERSION) + ".json"); }

Path provenance_json_path() {
  return cache_dir() / ("lista-comuni-" + std::string(CODICE_FISCALE_JS_VERSION) + ".meta.json");
}

std::optional<Path> synthetic_comuni_path() { return paths::package_data("extract", "data/synthetic_comuni.json"); }

std::shared_ptr<const ComuneTable> load_comuni(const std::optional<Path>& path, bool allow_synthetic) {
  // Looked up once per person of a tree: only the cache's status is asked
  // each time, and the package data is located once.
  const Path first = path ? *path : cached_json_path();
  if (const auto key = regular_file_key(first)) return table_for(first, *key);
  // Synthetic data is a fallback only when no path was given; an explicit path that is missing
  // throws at once.
  if (!path && allow_synthetic) {
    // Static, so the package data is located once; it is not looked for again even if it later
    // appears or moves.
    static const std::optional<Path> synthetic = synthetic_comuni_path();
    if (synthetic) {
      if (const auto key = regular_file_key(*synthetic)) return table_for(*synthetic, *key);
    }
  }
  throw ComuneDataMissingError(missing_message());
}

std::vector<ComuneRecord> comune_rows_from_json(const Json& rows) {
  std::vector<ComuneRecord> out;
  out.reserve(rows.size());
  for (const Json& row : rows) out.push_back(row_from_json(row));
  return out;
}

std::vector<ComuneRecord> parse_lista_comuni_js(std::string_view source) {
  const std::string valid = text::sanitize(source);
  // Text that starts with "[" after stripping is read as JSON once commas before "]" are removed;
  // other text is scanned for row literals.
  if (text::strip(valid).starts_with('[')) {
    static const Regex trailing_comma(R"(,\s*\])");
    return comune_rows_from_json(json::parse(trailing_comma.sub(valid, "]")));
  }
  // Quoted fields may not contain a quote and the flag must be a bare 0 or 1; text that does not
  // match is skipped silently, so only finding no rows at all is an error.
  static const Regex row(R"re(\["([^"]*)","([^"]*)","([^"]*)",\s*([01])\])re");
  std::vector<ComuneRecord> out;
  for (const Regex::Match& m : row.find_all(valid)) {
    out.push_back(
        ComuneRecord{std::string(m.group(1)), std::string(m.group(2)), std::string(m.group(3)), m.group(4) == "1"});
  }
  if (out.empty()) throw InvalidValueError("no COMUNI rows found in lista-comuni source");
  return out;
}

std::string comuni_cache_text(const std::vector<ComuneRecord>& rows) {
  Json array = Json::array();
  for (const ComuneRecord& record : rows) array.push_back(record.to_json());
  return json::unindented(array, json::Ascii::kRaw) + "\n";
}

ComuneRecord lookup_by_cc(std::string_view code, const ComuneTable* table, bool prefer_active) {
  std::shared_ptr<const ComuneTable> keep;
  const ComuneTable& data = table_or_loaded(table, keep);
  // The code is matched after strip and upper-case, so " a123 " looks up "A123".
  const ComuneTable::Rows hits = data.with_code(upper_code(code));
  if (hits.empty()) throw ComuneNotFoundError("Comune with cc " + literal(code) + " doesn't exist");
  // With prefer_active the first active row in file order wins; otherwise, or when none is active,
  // the chain's first row is returned.
  if (prefer_active) {
    for (const std::uint32_t i : hits) {
      if (data.rows()[i].active) return data.rows()[i];
    }
  }
  return data.rows()[*hits.begin()];
}

namespace {

// Rows of the name and, when one is given, the province.
std::vector<std::uint32_t> rows_named(const ComuneTable& data, std::string_view name,
                                      const std::optional<std::string>& province) {
  // A province normalises like a name, and one that is empty or only spaces becomes "" and filters
  // nothing.
  const std::string prov = province ? normalize_comune_name(*province) : "";
  std::vector<std::uint32_t> out;
  for (const std::uint32_t i : data.with_name(normalize_comune_name(name))) {
    if (prov.empty() || normalize_comune_name(data.rows()[i].prov) == prov) out.push_back(i);
  }
  return out;
}

}  // namespace

std::vector<ComuneRecord> lookup_by_name(std::string_view name, const std::optional<std::string>& province,
                                         const ComuneTable* table, std::optional<bool> active) {
  std::shared_ptr<const ComuneTable> keep;
  const ComuneTable& data = table_or_loaded(table, keep);
  std::vector<ComuneRecord> out;
  for (const std::uint32_t i : rows_named(data, name, province)) {
    // An unset active keeps every row; otherwise only rows whose flag equals it are kept.
    if (!active || data.rows()[i].active == *active) out.push_back(data.rows()[i]);
  }
  return out;
}

ComuneRecord resolve_comune(std::string_view name, const std::optional<std::string>& province,
                            const ComuneTable* table) {
  std::shared_ptr<const ComuneTable> keep;
  const ComuneTable& data = table_or_loaded(table, keep);
  const std::vector<std::uint32_t> hits = rows_named(data, name, province);
  // With no name match, a trimmed input of one letter and three digits is tried as a code,
  // preferring an active row; lookup_by_cc throws its own not-found message for an unknown code.
  if (hits.empty()) {
    static const Regex code_shape(R"([A-Za-z][0-9]{3})");
    const std::string trimmed = text::strip(name);
    if (code_shape.fullmatch(trimmed)) return lookup_by_cc(trimmed, &data, true);
    throw ComuneNotFoundError("Comune with name " + literal(name) + " doesn't exist");
  }
  // A single match wins even when it is inactive.
  if (hits.size() == 1) return data.rows()[hits.front()];
  std::optional<std::uint32_t> current;
  std::size_t active = 0;
  for (const std::uint32_t i : hits) {
    if (data.rows()[i].active) {
      ++active;
      current = i;
    }
  }
  // Several matches resolve only when exactly one of them is active; none or several active ones
  // fall through to an error.
  if (active == 1) return data.rows()[*current];
  // The message depends on whether a non-blank province was given.
  if (province && !text::strip(*province).empty()) {
    throw ComuneNotFoundError("Comune with name " + literal(name) + " and prov " + literal(*province) +
                              " doesn't exist uniquely");
  }
  throw ComuneNotFoundError("Comune with name " + literal(name) +
                            " is found in more than one province; specify the province code");
}

std::vector<ComuneRecord> list_soppressi(const ComuneTable* table, const std::optional<std::string>& name) {
  std::shared_ptr<const ComuneTable> keep;
  const ComuneTable& data = table_or_loaded(table, keep);
  const std::string wanted = name ? normalize_comune_name(*name) : "";
  std::vector<ComuneRecord> out;
  // Only inactive rows are listed; a given name keeps only rows whose normalised name equals it
  // exactly.
  for (const ComuneRecord& record : data.rows()) {
    if (record.active) continue;
    if (name && normalize_comune_name(record.nome) != wanted) continue;
    out.push_back(record);
  }
  return out;
}

}  // namespace mirn::extract
