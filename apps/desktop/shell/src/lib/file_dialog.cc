/*
 * Builds GTK's native open-file chooser from a command's request and reads back the files an
 * accepted chooser holds. It hands the window's dialog to commands as a FileDialog, whose pick
 * passes the request to the shell's pick_files. Each extension becomes a bracketed pattern so that
 * a filter matches either letter case.
 */
#include "lib/file_dialog.h"

#include <gtk/gtk.h>

#include "lib/shell.h"

namespace mirn::desktop::shell {
namespace {

class ShellFileDialog final : public FileDialog {
 public:
  Expected<std::optional<std::vector<PickedFile>>> pick(const FileDialogRequest& request) override {
    return pick_files(request);
  }
};

}  // namespace

std::string case_insensitive_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (const char c : extension) {
    const bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z';
    if (lower || upper) {
      pattern += '[';
      // Each letter becomes lower then upper case: 'P' gives "[pP]" and 'g' gives "[gG]".
      pattern += static_cast<char>(lower ? c : c - 'A' + 'a');
      pattern += static_cast<char>(lower ? c - 'a' + 'A' : c);
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[') {
      // A character of the pattern language stands for itself.
      pattern += '[';
      // For example, '*' becomes "[*]". Digits and dots pass through unchanged, so "gz2" gives
      // "[gG][zZ]2".
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

GtkFileChooserNative* new_file_chooser(const FileDialogRequest& request, GtkWindow* parent) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(request.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, TRUE);
  for (const PickFilesFilter& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& ext : f.extensions)
      gtk_file_filter_add_pattern(filter, case_insensitive_pattern(ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  // The caller receives a new object and releases it with g_object_unref.
  return dialog;
}

std::vector<PickedFile> chosen_files(GtkFileChooser* chooser) {
  std::vector<PickedFile> files;
  GSList* chosen = gtk_file_chooser_get_files(chooser);
  for (GSList* f = chosen; f; f = f->next) {
    char* path = g_file_get_path(G_FILE(f->data));
    // A file with no local path yields a PickedFile with no path. g_free accepts the null that
    // comes with it.
    files.push_back(PickedFile{path ? std::optional<std::string>(path) : std::nullopt});
    g_free(path);
  }
  g_slist_free_full(chosen, g_object_unref);
  return files;
}

std::shared_ptr<FileDialog> shell_file_dialog() { return std::make_shared<ShellFileDialog>(); }

}  // namespace mirn::desktop::shell
