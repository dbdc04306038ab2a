#include "common/hostname.h"

#include "common/text.h"

namespace mirn::hostname {
namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_label_char(char c) { return is_letter(c) || (c >= '0' && c <= '9') || c == '-'; }

bool begins_xn(std::string_view label) {
  return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' &&
         label[3] == '-';
}

}  // namespace

bool is_plain(std::string_view host) {
  std::string_view last;
  for (;;) {
    const std::size_t dot = host.find('.');
    const std::string_view label = host.substr(0, dot);
    if (label.empty() || begins_xn(label)) return false;
    for (const char c : label) {
      if (!is_label_char(c)) return false;
    }
    last = label;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return is_letter(last.front());
}

bool has_confusable_char(std::string_view address) {
  for (const char32_t c : text::decode(address)) {
    if (c == U'\\' || text::is_white_space(c) || c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

bool matches_suffix(std::string_view host, const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    if (host == entry) return true;
    if (host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.') return true;
  }
  return false;
}

}  // namespace mirn::hostname
