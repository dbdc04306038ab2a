// Italian comuni by name or cadastral (Belfiore) code, current or suppressed.
// The data are the published list of codice-fiscale-js, fetched once by an
// operator into a local cache (mirn-fetch-comuni); without that cache a small
// synthetic list shipped with the package stands in.
//
// A data file is parsed once per process and kept, keyed by its path, size
// and modification time, with indexes by normalised name and by code: callers
// may look up once per person of a tree. A cache replaced on disk counts from
// the next lookup.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/json.h"

namespace mirn::extract {

using Path = std::filesystem::path;

inline constexpr std::string_view CODICE_FISCALE_JS_VERSION = "2.3.23";
inline constexpr std::string_view COMUNI_LICENSE = "CC-BY-SA-4.0";
inline constexpr std::string_view ENV_COMUNI_CACHE = "MIRN_COMUNI_CACHE";

struct ComuneRecord {
  std::string cc;    // cadastral code, "A001"
  std::string prov;  // province code, "PD"
  std::string nome;  // the data set's spelling, "ABANO TERME"
  bool active = false;

  Json to_json() const;
  bool operator==(const ComuneRecord&) const = default;
};

// No comune data at all: neither the cache nor the synthetic list.
class ComuneDataMissingError : public NotFoundError {
 public:
  using NotFoundError::NotFoundError;
};

// A name or code that names no comune, or no single one.
class ComuneNotFoundError : public NotFoundError {
 public:
  using NotFoundError::NotFoundError;
};

// Rows in data-set order with indexes by normalised name and by upper-cased
// code, built without an allocation per key.
class ComuneTable {
 public:
  // The rows of one key, in data-set order, as row indexes.
  class Rows {
   public:
    class iterator {
     public:
      std::uint32_t operator*() const { return at_ - 1; }
      iterator& operator++() {
        at_ = (*next_)[at_ - 1];
        return *this;
      }
      bool operator!=(const iterator& other) const { return at_ != other.at_; }

     private:
      friend class Rows;
      iterator(const std::vector<std::uint32_t>* next, std::uint32_t at) : next_(next), at_(at) {}
      const std::vector<std::uint32_t>* next_;
      std::uint32_t at_;  // row + 1; 0 past the end
    };
    iterator begin() const { return {next_, first_}; }
    iterator end() const { return {next_, 0}; }
    bool empty() const { return first_ == 0; }

   private:
    friend class ComuneTable;
    Rows(const std::vector<std::uint32_t>* next, std::uint32_t first) : next_(next), first_(first) {}
    const std::vector<std::uint32_t>* next_;
    std::uint32_t first_;
  };

  explicit ComuneTable(std::vector<ComuneRecord> rows);
  // The indexes view the rows' own texts.
  ComuneTable(const ComuneTable&) = delete;
  ComuneTable& operator=(const ComuneTable&) = delete;

  const std::vector<ComuneRecord>& rows() const { return rows_; }
  Rows with_name(std::string_view normalized) const;
  Rows with_code(std::string_view upper_code) const;

 private:
  // Open addressing: a slot holds the first row of a key (row + 1, 0 when
  // empty); rows of one key are chained through next in order.
  struct KeyIndex {
    std::vector<std::string_view> keys;  // one per row
    std::vector<std::uint32_t> slots;
    std::vector<std::uint32_t> next;

    void build(std::vector<std::string_view> row_keys);
    Rows find(std::string_view key) const;
  };

  std::vector<ComuneRecord> rows_;
  // Keys that differ from the row's own spelling ("Forlì" -> "FORLI'").
  std::vector<std::string> respelled_;
  KeyIndex by_name_;
  KeyIndex by_code_;
};

// Accented vowels become the plain vowel and an apostrophe, then everything
// is upper-cased: "Città di Castello" -> "CITTA' DI CASTELLO".
std::string normalize_comune_name(std::string_view name);

// MIRN_COMUNI_CACHE when set and not empty; else .cache/comuni at the root
// of a source checkout; else mirn/comuni under XDG_CACHE_HOME (or ~/.cache).
Path cache_dir();
Path cached_json_path();
Path provenance_json_path();
// The synthetic list shipped with the package (nullopt when not found).
std::optional<Path> synthetic_comuni_path();

// The given file; without one the cache and then, when allowed, the synthetic
// list. A ".js" file is read in the published format, any other as a JSON
// array of rows. ComuneDataMissingError when no candidate exists.
std::shared_ptr<const ComuneTable> load_comuni(const std::optional<Path>& path = std::nullopt,
                                               bool allow_synthetic = true);

// Rows of a JSON array: {cc, prov, nome, active} objects or [cc, prov, nome,
// flag, ...] arrays. InvalidValueError "unexpected comune row: ..." otherwise.
std::vector<ComuneRecord> comune_rows_from_json(const Json& rows);
// The published lista-comuni.js source, or a JSON array text with trailing commas.
std::vector<ComuneRecord> parse_lista_comuni_js(std::string_view source);
// The cache file's form: one element and one member per line, UTF-8 kept.
std::string comuni_cache_text(const std::vector<ComuneRecord>& rows);

// Lookups search the given table, or the loaded data when it is null.
ComuneRecord lookup_by_cc(std::string_view code, const ComuneTable* table = nullptr, bool prefer_active = true);
// active: true only current comuni, false only suppressed ones, nullopt both.
std::vector<ComuneRecord> lookup_by_name(std::string_view name,
                                         const std::optional<std::string>& province = std::nullopt,
                                         const ComuneTable* table = nullptr, std::optional<bool> active = std::nullopt);
// One comune for a name (or a code typed as a name); ComuneNotFoundError when
// there is none, or several that the province and the active flag do not settle.
ComuneRecord resolve_comune(std::string_view name, const std::optional<std::string>& province = std::nullopt,
                            const ComuneTable* table = nullptr);
std::vector<ComuneRecord> list_soppressi(const ComuneTable* table = nullptr,
                                         const std::optional<std::string>& name = std::nullopt);

}  // namespace mirn::extract
