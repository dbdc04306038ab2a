// The window's file dialog on a real display (the test runs under Xvfb):
// built from a command's options, shown from a worker, dismissed.
#include "lib/file_dialog.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <thread>

#include "ipc/notes.h"
#include "lib/shell.h"

namespace mirn::desktop::shell {
namespace {

// Reads a filter back through its GVariant form, a name plus (kind, text) rules, and keeps each
// rule's text whatever its kind.
std::vector<std::string> patterns_of(GtkFileFilter* filter) {
  GVariant* described = gtk_file_filter_to_gvariant(filter);
  std::vector<std::string> out;
  GVariantIter* rules = nullptr;
  const char* name = nullptr;
  // The "&s" strings point into the variant, so each one is copied into out before the variant is
  // released.
  g_variant_get(described, "(&sa(us))", &name, &rules);
  guint32 kind = 0;
  const char* pattern = nullptr;
  while (g_variant_iter_next(rules, "(u&s)", &kind, &pattern)) out.push_back(pattern);
  g_variant_iter_free(rules);
  g_variant_unref(described);
  return out;
}

class FileDialogTest : public ::testing::Test {
 protected:
  // Without a display gtk_init_check fails, and the suite stops before any test runs.
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
};

TEST(FilePatterns, EveryCaseOfTheExtensionMatches) {
  EXPECT_EQ(case_insensitive_pattern("png"), "*.[pP][nN][gG]");
  EXPECT_EQ(case_insensitive_pattern("JPEG"), "*.[jJ][pP][eE][gG]");
  // The dot and the digit stay as they are while the letters on both sides are bracketed.
  EXPECT_EQ(case_insensitive_pattern("tar.gz2"), "*.[tT][aA][rR].[gG][zZ]2");
  // The pattern characters *, ? and [ are each bracketed so they match only themselves.
  EXPECT_EQ(case_insensitive_pattern("a*?[b"), "*.[aA][*][?][[][bB]");
}

TEST_F(FileDialogTest, TheChooserIsBuiltFromTheRequest) {
  const FileDialogRequest request{"Choose a screenshot", {{"Images", {"png", "JPG"}}, {"Trees", {"ged"}}}};
  GtkFileChooserNative* native = new_file_chooser(request, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  EXPECT_STREQ(gtk_native_dialog_get_title(GTK_NATIVE_DIALOG(native)), "Choose a screenshot");
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
  EXPECT_TRUE(gtk_file_chooser_get_select_multiple(chooser));
  // Nothing sets a starting folder, so the chooser reports none.
  char* folder = gtk_file_chooser_get_current_folder(chooser);
  EXPECT_EQ(folder, nullptr);
  g_free(folder);
  GSList* filters = gtk_file_chooser_list_filters(chooser);
  ASSERT_EQ(g_slist_length(filters), 2u);
  GtkFileFilter* images = GTK_FILE_FILTER(filters->data);
  GtkFileFilter* trees = GTK_FILE_FILTER(filters->next->data);
  EXPECT_STREQ(gtk_file_filter_get_name(images), "Images");
  // Filters and patterns come back in request order, and "JPG" gives the same pattern as "jpg"
  // would.
  EXPECT_EQ(patterns_of(images), (std::vector<std::string>{"*.[pP][nN][gG]", "*.[jJ][pP][gG]"}));
  EXPECT_STREQ(gtk_file_filter_get_name(trees), "Trees");
  EXPECT_EQ(patterns_of(trees), (std::vector<std::string>{"*.[gG][eE][dD]"}));
  g_slist_free(filters);
  // new_file_chooser handed over a new object, which is released here.
  g_object_unref(native);
}

// Finds the first visible top-level window that is a GTK file chooser dialog. The test expects the
// native chooser to appear in that form on this display.
GtkWidget* shown_chooser() {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* w = windows; w && !found; w = w->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) found = GTK_WIDGET(w->data);
  // Only the list is freed. The windows themselves are not released.
  g_list_free(windows);
  return found;
}

TEST_F(FileDialogTest, AShownDialogThatIsDismissedAnswersNoFiles) {
  Context ctx;
  ctx.file_dialog = shell_file_dialog();
  PickFilesOpts opts{"Choose a GEDCOM file", std::vector<PickFilesFilter>{{"GEDCOM", {"ged"}}, {"None", {}}}};
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // This sentinel survives only if the main loop quit without the worker's answer, which means the
  // watch gave up.
  std::string answer = "<none>";
  // The command's worker waits while the main loop shows the dialog.
  std::thread worker([&] {
    // Blocks this thread until the main loop has shown and dismissed the dialog.
    auto paths = pick_files(ctx, opts);
    std::string text = paths ? json::compact_raw(*paths) : "error: " + paths.error();
    // The answer is written and the loop quit on the main thread. The text is captured by value
    // because the worker's local goes away.
    post_to_main([&, text] {
      answer = text;
      g_main_loop_quit(loop);
    });
  });
  // The state shared with the timeout callback through a pointer. It lives on this frame until the
  // loop ends.
  struct Watch {
    GMainLoop* loop;
    int ticks = 0;
    std::string title;
    bool several = false;
    int filters = -1;
  } watch{loop};
  // Polls every 20 ms. 3000 ticks of 20 ms make the 60-second limit checked below.
  g_timeout_add(
      20,
      +[](gpointer data) -> gboolean {
        auto* w = static_cast<Watch*>(data);
        if (GtkWidget* dialog = shown_chooser()) {
          w->title = gtk_window_get_title(GTK_WINDOW(dialog));
          w->several = gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(dialog));
          GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(dialog));
          w->filters = static_cast<int>(g_slist_length(filters));
          g_slist_free(filters);
          // A cancel response dismisses the dialog, which should lead pick_files to answer with no
          // files.
          gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
          return G_SOURCE_REMOVE;
        }
        if (++w->ticks > 3000) {  // a minute without a dialog
          g_main_loop_quit(w->loop);
          return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
      },
      &watch);
  // Runs until either the worker's posted answer or the watch's time limit quits the loop.
  g_main_loop_run(loop);
  if (answer == "<none>") {
    ADD_FAILURE() << "the dialog never showed";
    // _Exit skips the std::thread destructor, which would call std::terminate for a joinable
    // thread, and skips a join that would block for good.
    std::_Exit(1);  // the worker still waits for it
  }
  // The worker has already posted its answer, so the join returns once it finishes.
  worker.join();
  g_main_loop_unref(loop);
  EXPECT_EQ(watch.title, "Choose a GEDCOM file");
  EXPECT_TRUE(watch.several);
  EXPECT_EQ(watch.filters, 1);
  // A dismissed dialog yields an empty JSON list, not an error.
  EXPECT_EQ(answer, "[]");
}

}  // namespace
}  // namespace mirn::desktop::shell
