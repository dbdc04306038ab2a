/*
 * Builds the drag-drop event payload from a drag's URI list. Non-file URIs disappear, local names
 * that are not valid UTF-8 are only counted, and the rest become paths in order.
 */
#include "lib/events.h"

#include <glib.h>

#include "common/text.h"

namespace mirn::desktop::shell {

Json drag_drop_payload(std::string_view type, const std::vector<std::string>& uris) {
  Json paths = Json::array();
  int skipped = 0;
  for (const std::string& uri : uris) {
    gchar* filename = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (!filename) continue;  // not a local file
    const std::string path = filename;
    // The copy is taken first because the caller owns the returned buffer and must free it.
    g_free(filename);
    if (text::is_valid_utf8(path)) {
      paths.push_back(path);
    } else {
      ++skipped;
    }
  }
  Json payload = Json::object();
  payload["type"] = std::string(type);
  payload["paths"] = std::move(paths);
  payload["skipped"] = skipped;
  return payload;
}

}  // namespace mirn::desktop::shell
