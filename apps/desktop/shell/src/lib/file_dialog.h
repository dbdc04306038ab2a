// The native open-file dialog of the window: GTK's file chooser, native
// where the desktop offers one, built from a command's request and run on
// the main loop while the command's worker waits.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/file_dialog.h"

typedef struct _GtkFileChooser GtkFileChooser;
typedef struct _GtkFileChooserNative GtkFileChooserNative;
typedef struct _GtkWindow GtkWindow;

namespace mirn::desktop::shell {

// GTK matches patterns by case: "png" becomes "*.[pP][nN][gG]".
std::string case_insensitive_pattern(std::string_view extension);

// Open action, several files, the request's title and filters, no
// starting folder.
GtkFileChooserNative* new_file_chooser(const FileDialogRequest& request, GtkWindow* parent);

// The files an accepted chooser holds; one that is no local file has no path.
std::vector<PickedFile> chosen_files(GtkFileChooser* chooser);

// The window's dialog as the desktop's commands see it.
std::shared_ptr<FileDialog> shell_file_dialog();

}  // namespace mirn::desktop::shell
