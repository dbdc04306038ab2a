/*
 * Checks that a drop keeps quotes, angle brackets and a decoded newline intact in paths, ignores a
 * web address, and counts the one undecodable name.
 */
#include "lib/events.h"

#include <gtest/gtest.h>

namespace mirn::desktop::shell {
namespace {

TEST(DragDrop, TakesLocalFilesAndCountsUnreadableNames) {
  const Json payload = drag_drop_payload(
      "drop", {"file:///home/u/%3C/script%3E%20%22Nonna%22%20it's.jpg", "file:///home/u/line%0Abreak.txt",
               "file:///home/u/bad%FFname.jpg", "https://example.org/x.jpg", "file:///home/u/Rossi..1897.jpg"});
  EXPECT_EQ(payload["type"], "drop");
  EXPECT_EQ(payload["paths"], Json::parse(R"(["/home/u/</script> \"Nonna\" it's.jpg", "/home/u/line\nbreak.txt",
                                              "/home/u/Rossi..1897.jpg"])"));
  // Only the name with the %FF byte counts as skipped. The https address is dropped without being
  // counted.
  EXPECT_EQ(payload["skipped"], 1);
  EXPECT_EQ(drag_drop_payload("leave", {})["paths"], Json::array());
}

}  // namespace
}  // namespace mirn::desktop::shell
