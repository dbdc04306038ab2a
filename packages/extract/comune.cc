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

namespace mirn::extract {
namespace {

const std::vector<std::uint32_t>& no_rows() {
  static const std::vector<std::uint32_t> kNone;
  return kNone;
}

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

std::string_view plain_vowel(std::string_view s, std::size_t i) {
  for (const auto& [accented, plain] : kAccented) {
    if (s.substr(i, accented.size()) == accented) return plain;
  }
  return {};
}

std::string upper_code(std::string_view code) { return text::upper(text::strip(code)); }

// A row of a JSON array in either form.
ComuneRecord row_from_json(const Json& row) {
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
  if (row.is_array() && row.size() >= 4) {
    const Json& flag = row.at(3);
    const bool one = (flag.is_number() && flag.get<double>() == 1.0) || flag == true;
    return ComuneRecord{text_form(row.at(0)), text_form(row.at(1)), text_form(row.at(2)), one};
  }
  throw InvalidValueError("unexpected comune row: " + literal(row));
}

std::vector<ComuneRecord> parse_file(const Path& path) {
  const std::string bytes = fs::read_file(path);
  if (!text::is_valid_utf8(bytes)) throw InvalidValueError(path.string() + ": not UTF-8 text");
  if (path.extension() == ".js") return parse_lista_comuni_js(bytes);
  Json rows;
  std::string error;
  if (!json::try_parse(bytes, &rows, &error)) throw InvalidValueError(path.string() + ": " + error);
  if (!rows.is_array()) throw InvalidValueError(path.string() + ": comune data is not a JSON array");
  return comune_rows_from_json(rows);
}

struct FileKey {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileKey&) const = default;
};

std::optional<FileKey> regular_file_key(const Path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileKey{static_cast<std::uint64_t>(st.st_size),
                 static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

struct Loaded {
  FileKey key;
  std::shared_ptr<const ComuneTable> table;
};

// One parse per file per process; a changed size or time parses again.
std::shared_ptr<const ComuneTable> table_for(const Path& path, const FileKey& key) {
  static std::map<std::string, Loaded> loaded;
  auto it = loaded.find(path.native());
  if (it != loaded.end() && it->second.key == key) return it->second.table;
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

const ComuneTable& table_or_loaded(const ComuneTable* table, std::shared_ptr<const ComuneTable>& keep) {
  if (table) return *table;
  keep = load_comuni();
  return *keep;
}

}  // namespace

Json ComuneRecord::to_json() const { return Json{{"cc", cc}, {"prov", prov}, {"nome", nome}, {"active", active}}; }

ComuneTable::ComuneTable(std::vector<ComuneRecord> rows) : rows_(std::move(rows)) {
  by_name_.reserve(rows_.size());
  by_code_.reserve(rows_.size());
  for (std::uint32_t i = 0; i < rows_.size(); ++i) {
    by_name_[normalize_comune_name(rows_[i].nome)].push_back(i);
    by_code_[text::upper(rows_[i].cc)].push_back(i);
  }
}

const std::vector<std::uint32_t>& ComuneTable::with_name(const std::string& normalized) const {
  const auto it = by_name_.find(normalized);
  return it == by_name_.end() ? no_rows() : it->second;
}

const std::vector<std::uint32_t>& ComuneTable::with_code(const std::string& upper_code) const {
  const auto it = by_code_.find(upper_code);
  return it == by_code_.end() ? no_rows() : it->second;
}

std::string normalize_comune_name(std::string_view name) {
  const std::string trimmed = text::strip(name);
  std::string plain;
  plain.reserve(trimmed.size() + 4);
  for (std::size_t i = 0; i < trimmed.size();) {
    if (const std::string_view vowel = plain_vowel(trimmed, i); !vowel.empty()) {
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
  if (const std::string set = env_value(ENV_COMUNI_CACHE.data()); !set.empty()) return paths::expand_user(set);
  if (const auto root = paths::source_root()) return *root / ".cache" / "comuni";
  const std::string xdg = env_value("XDG_CACHE_HOME");
  const Path base = xdg.empty() ? paths::home_dir() / ".cache" : Path(xdg);
  return base / "mirn" / "comuni";
}

Path cached_json_path() { return cache_dir() / ("lista-comuni-" + std::string(CODICE_FISCALE_JS_VERSION) + ".json"); }

Path provenance_json_path() {
  return cache_dir() / ("lista-comuni-" + std::string(CODICE_FISCALE_JS_VERSION) + ".meta.json");
}

std::optional<Path> synthetic_comuni_path() { return paths::package_data("extract", "data/synthetic_comuni.json"); }

std::shared_ptr<const ComuneTable> load_comuni(const std::optional<Path>& path, bool allow_synthetic) {
  std::vector<Path> candidates;
  if (path) {
    candidates.push_back(*path);
  } else {
    candidates.push_back(cached_json_path());
    if (allow_synthetic) {
      if (auto synthetic = synthetic_comuni_path()) candidates.push_back(*synthetic);
    }
  }
  for (const Path& candidate : candidates) {
    if (const auto key = regular_file_key(candidate)) return table_for(candidate, *key);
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
  if (text::strip(valid).starts_with('[')) {
    static const Regex trailing_comma(R"(,\s*\])");
    return comune_rows_from_json(json::parse(trailing_comma.sub(valid, "]")));
  }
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
  const std::vector<std::uint32_t>& hits = data.with_code(upper_code(code));
  if (hits.empty()) throw ComuneNotFoundError("Comune with cc " + literal(code) + " doesn't exist");
  if (prefer_active) {
    for (const std::uint32_t i : hits) {
      if (data.rows()[i].active) return data.rows()[i];
    }
  }
  return data.rows()[hits.front()];
}

std::vector<ComuneRecord> lookup_by_name(std::string_view name, const std::optional<std::string>& province,
                                         const ComuneTable* table, std::optional<bool> active) {
  std::shared_ptr<const ComuneTable> keep;
  const ComuneTable& data = table_or_loaded(table, keep);
  const std::string prov = province ? normalize_comune_name(*province) : "";
  std::vector<ComuneRecord> out;
  for (const std::uint32_t i : data.with_name(normalize_comune_name(name))) {
    const ComuneRecord& record = data.rows()[i];
    if (!prov.empty() && normalize_comune_name(record.prov) != prov) continue;
    if (active && record.active != *active) continue;
    out.push_back(record);
  }
  return out;
}

ComuneRecord resolve_comune(std::string_view name, const std::optional<std::string>& province,
                            const ComuneTable* table) {
  std::shared_ptr<const ComuneTable> keep;
  const ComuneTable& data = table_or_loaded(table, keep);
  const std::vector<ComuneRecord> hits = lookup_by_name(name, province, &data);
  if (hits.empty()) {
    static const Regex code_shape(R"([A-Za-z][0-9]{3})");
    const std::string trimmed = text::strip(name);
    if (code_shape.fullmatch(trimmed)) return lookup_by_cc(trimmed, &data, true);
    throw ComuneNotFoundError("Comune with name " + literal(name) + " doesn't exist");
  }
  if (hits.size() == 1) return hits.front();
  const auto active = std::count_if(hits.begin(), hits.end(), [](const ComuneRecord& r) { return r.active; });
  if (active == 1) return *std::find_if(hits.begin(), hits.end(), [](const ComuneRecord& r) { return r.active; });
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
  for (const ComuneRecord& record : data.rows()) {
    if (record.active) continue;
    if (name && normalize_comune_name(record.nome) != wanted) continue;
    out.push_back(record);
  }
  return out;
}

}  // namespace mirn::extract
