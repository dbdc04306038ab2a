#include "share/site.h"

#include <optional>

#include "common/errors.h"
#include "common/hash.h"
#include "common/json.h"
#include "common/literal.h"
#include "common/paths.h"
#include "common/text.h"
#include "share/gedcom_lines.h"
#include "share/leak_scan.h"
#include "share/reading.h"
#include "share/scrub.h"
#include "truth/truth_store.h"
#include "vault/secrets.h"

namespace mirn::share {
namespace {

using fs::FileType;
using fs::Path;

constexpr std::string_view kFallbackIndex =
    "<!DOCTYPE html><html><body><p><a href='tree/'>Family tree</a></p></body></html>\n";
constexpr std::string_view kFallbackHeaders =
    "/tree/*.ged\n  Content-Type: text/plain; charset=utf-8\n  Content-Disposition: inline\n";
constexpr std::string_view kFallbackView =
    "<!DOCTYPE html><html><body><p><a href='family.ged'>family.ged</a></p></body></html>\n";

void check_mode(std::string_view mode) {
  if (mode != "family" && mode != "public") throw InvalidValueError("invalid share mode: " + literal(mode));
}

// A file or folder of the share package's data: where the program finds it,
// else where an installed program would look for it (for the message).
Path package_file(std::string_view sub) {
  if (auto found = paths::package_data("share", sub)) return *found;
  return paths::executable().parent_path().parent_path() / "share" / "mirn" / "packages" / "share" / std::string(sub);
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The files of a staging folder, each written whole and synced, and the
// folders made for them, synced before the site takes the old one's place.
class Staging {
 public:
  Staging(fs::Env& env, Path root) : env_(env), root_(std::move(root)) {}

  const Path& root() const { return root_; }

  void folder(const Path& rel) {
    env_.create_dirs(root_ / rel);
    folders_.push_back(root_ / rel);
  }

  void write(const Path& rel, std::string_view bytes) { env_.write_atomic(root_ / rel, bytes); }

  // A copy with the source's permission bits and modification time.
  void copy(const Path& from, const Path& rel) {
    const Path to = root_ / rel;
    fs::TempFile tmp(env_, fs::parent_or_dot(to), ".copy-");
    const fs::FileStat st = env_.stream_file(from, 1 << 20, [&](std::string_view chunk) { tmp.write(chunk); });
    tmp.set_mode_and_mtime(st.mode, st.mtime);
    tmp.commit(to);
  }

  // A folder copied below rel, leaving out at every depth what a site must
  // not carry: notes on the copy, branches, source maps and sample trees.
  void copy_viewer(const Path& from, const Path& rel) {
    const auto left_out = [](std::string_view name) {
      return name == "VENDOR.md" || name == "branches" || name.ends_with(".map") || name.ends_with(".ged");
    };
    std::vector<std::pair<Path, Path>> pending{{from, rel}};
    while (!pending.empty()) {
      auto [dir, to] = pending.back();
      pending.pop_back();
      folder(to);
      for (const std::string& name : env_.list_dir(dir)) {
        if (left_out(name)) continue;
        const fs::FileStat st = env_.stat(dir / name, false);
        if (st.type == FileType::kDirectory) {
          pending.emplace_back(dir / name, to / name);
        } else if (st.type == FileType::kRegular) {
          copy(dir / name, to / name);
        }
      }
    }
  }

  void sync() {
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) env_.sync_dir(*it);
    env_.sync_dir(root_);
  }

 private:
  fs::Env& env_;
  Path root_;
  std::vector<Path> folders_;
};

// What an interrupted build may have left: a staging folder, or the old
// site moved aside during the last swap (put back when it is the only one).
void clear_leftovers(fs::Env& env, const Path& dist, const Path& staging, const Path& old) {
  if (env.stat(old, false).type != FileType::kNone) {
    if (env.stat(dist, false).type == FileType::kNone) {
      env.rename(old, dist);
    } else {
      env.remove_tree(old);
    }
  }
  env.remove_tree(staging);
}

// Puts the staging folder in the site's place so that share/dist always
// names a whole site, the old or the new one, even across a crash.
void install_site(fs::Env& env, const Path& staging, const Path& dist, const Path& old,
                  std::vector<std::string>& notes) {
  const Path share = dist.parent_path();
  if (env.stat(dist, false).type == FileType::kNone) {
    env.rename(staging, dist);
    env.sync_dir(share);
    return;
  }
  Path previous = staging;
  if (!env.exchange(staging, dist)) {
    env.rename(dist, old);
    try {
      env.rename(staging, dist);
    } catch (const Error&) {
      try {
        env.rename(old, dist);
      } catch (const Error&) {
        // The next build puts it back before anything else.
      }
      throw;
    }
    previous = old;
  }
  env.sync_dir(share);
  try {
    env.remove_tree(previous);
  } catch (const Error& e) {
    notes.push_back(std::string("the previous site's copy stays until the next build: ") + e.what());
  }
}

void assemble(const ShareLock& lock, std::string_view mode, Staging& site, BuiltSite& built) {
  const Project& project = lock.project();
  fs::Env& env = project.env();
  const Path truth = truth::truth_ged_path(project);

  Export exported;
  {
    const fs::FileStat st = env.stat(truth);
    if (st.type != FileType::kRegular) throw IoError("cannot read " + truth.string() + ": not a regular file");
    const std::string tree = env.read_file(truth);
    // Nothing is published half-scrubbed: a tree whose lines the scrub cannot see fails the build.
    if (const std::optional<std::string> why = unreadable_tree(tree))
      throw InvalidValueError("cannot scrub " + truth.string() + ": " + *why);
    exported = export_gedcom_text(tree, mode);
  }
  built.living_count = exported.living.size();
  std::string body = std::move(exported.body);

  site.folder("tree");
  site.write(SITE_GEDCOM, body);
  const std::string focus = focus_indi(body);
  const std::string version = gedcom_version(body);

  const Path viewer = package_file("vendor/topola");
  if (!env.is_directory(viewer) || !env.is_regular_file(viewer / "index.html")) {
    throw NotFoundError("tree viewer copy missing: expected " + viewer.string() +
                        " with index.html (a build configured with -DMIRN_VIEWER=ON makes it)");
  }
  site.copy_viewer(viewer, "tree/topola");
  site.write("tree/topola/family.ged", body);
  // The scan reads the written copies; the tree need not stay in memory beside them.
  std::string().swap(body);

  const Path shell = package_file("templates/tree-shell.html");
  if (!env.is_regular_file(shell)) throw NotFoundError("missing template: " + shell.string());
  std::string page = text::sanitize(env.read_file(shell));
  page = replace_all(std::move(page), "{{FOCUS_INDI}}", text::html_escape(focus));
  page = replace_all(std::move(page), "{{GEDCOM_VERSION}}", version);
  site.write("tree/index.html", page);

  const std::pair<std::string_view, std::string_view> optional_pages[] = {
      {"index.html", kFallbackIndex}, {"_headers", kFallbackHeaders}, {"tree/view.html", kFallbackView}};
  for (const auto& [rel, fallback] : optional_pages) {
    const Path name = rel == "tree/view.html" ? Path("tree-view.html") : Path(rel).filename();
    const Path from = package_file((Path("templates") / name).string());
    if (env.is_regular_file(from)) {
      site.copy(from, rel);
    } else {
      site.write(rel, fallback);
    }
  }

  Json record = {{"project_id", project.id()}, {"mode", mode},        {"living_count", built.living_count},
                 {"gedcom", SITE_GEDCOM},      {"focus_indi", focus}, {"gedcom_version", version},
                 {"topola", SITE_TOPOLA}};
  if (mode == "family") {
    // The drawing itself is looked at, not followed: a link there is left out.
    const Path drawing = project.path("playbook") / "lineage.svg";
    const fs::FileStat st = env.stat(drawing, false);
    if (st.type == FileType::kSymlink) {
      built.notes.push_back("left out " + drawing.string() + ": a symbolic link is never copied into the site");
    } else if (st.type == FileType::kRegular) {
      site.copy(drawing, SITE_LINEAGE);
      record["lineage_svg"] = SITE_LINEAGE;
    } else if (st.type != FileType::kNone) {
      throw IoError("cannot copy " + drawing.string() + ": not a regular file");
    }
  }
  json::write_file(env, site.root() / "build.json", record);

  assert_dist_clean(env, site.root(), registry_secret_ids(project));
  site.sync();
}

}  // namespace

BuiltSite build_share(const Project& project, std::string_view mode) {
  check_mode(mode);
  project.require_exists();
  const ShareLock lock(project);
  return build_share(lock, mode);
}

BuiltSite build_share(const ShareLock& lock, std::string_view mode) {
  check_mode(mode);
  const Project& project = lock.project();
  const Path truth = truth::truth_ged_path(project.require_exists());
  fs::Env& env = project.env();
  if (!env.exists(truth)) throw NotFoundError("truth.ged not found for project " + project.id());

  const Path dist = project.path(SHARE_DIST_REL);
  const Path staging = project.path("share/dist.staging");
  const Path old = project.path("share/dist.old");
  BuiltSite built{.dist = dist, .mode = std::string(mode)};
  clear_leftovers(env, dist, staging, old);
  env.create_dirs(staging);
  try {
    Staging site(env, staging);
    assemble(lock, mode, site, built);
    install_site(env, staging, dist, old, built.notes);
  } catch (...) {
    try {
      env.remove_tree(staging);
    } catch (const Error&) {
      // The failure being reported is the one that matters; the next build clears the rest.
    }
    throw;
  }
  return built;
}

std::vector<std::string> registry_secret_ids(const Project& project) {
  std::vector<std::string> ids;
  for (const Json& entry : vault::get_registry(project)) {
    const Json& id = json::member(entry, "secret_id");
    if (json::truthy(id)) ids.push_back(text_form(id));
  }
  return ids;
}

std::string focus_indi(std::string_view scrubbed) {
  std::size_t start = 0;
  while (start < scrubbed.size()) {
    std::size_t end = scrubbed.find('\n', start);
    if (end == std::string_view::npos) end = scrubbed.size();
    const std::string_view line = scrubbed.substr(start, end - start);
    start = end + 1;
    if (!line.starts_with("0 @")) continue;
    const std::size_t close = line.find('@', 3);
    if (close == std::string_view::npos) continue;
    const std::string_view rest = line.substr(close + 1);
    if (!rest.starts_with(' ') || !tag_equals(rest.substr(1, 4), "INDI") || !text::strip(rest.substr(5)).empty())
      continue;
    std::string xref = text::strip(line.substr(3, close - 3));
    return xref.empty() ? "I1" : xref;
  }
  return "I1";
}

std::string gedcom_version(std::string_view scrubbed) { return hash::sha256_hex(scrubbed).substr(0, 12); }

}  // namespace mirn::share
