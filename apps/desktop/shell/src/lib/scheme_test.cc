/*
 * Checks serve_scheme against the real embedded asset table. The index is served for the root with
 * or without a slash, query or fragment, and each asset in the table is served with the type
 * mime_type_for gives it. Other hosts, missing files, climbing paths, NUL bytes and broken escapes
 * all get 404 and still carry the headers. The remaining tests pin the policy text, extension
 * typing, and which frames and links are allowed.
 */
#include "lib/scheme.h"

#include <gtest/gtest.h>

#include "lib/assets.h"

namespace mirn::desktop::shell {
namespace {

constexpr std::string_view kOrigin = "https://mirn.example";

// Returns an empty string when the header is absent, so a missing header fails the comparison.
std::string header(const SchemeReply& reply, std::string_view name) {
  for (const auto& [key, value] : reply.headers)
    if (key == name) return value;
  return "";
}

TEST(Scheme, ServesTheEmbeddedInterface) {
  const SchemeReply root = serve_scheme("mirn://app/", kOrigin);
  ASSERT_EQ(root.status, 200);
  EXPECT_EQ(root.mime_type, "text/html; charset=utf-8");
  // Relies on the built interface's index containing its root element.
  EXPECT_NE(root.body.find("<div id=\"root\">"), std::string_view::npos);
  // The query and fragment are ignored, so the bytes match those served for the root.
  EXPECT_EQ(serve_scheme("mirn://app/index.html?x=1#top", kOrigin).body, root.body);
  EXPECT_EQ(serve_scheme("mirn://app", kOrigin).status, 200);

  // Every script the page names is in the table, with its type.
  for (const Asset& asset : embedded_assets()) {
    // Each table path already starts with "/" as the embedding tool writes it, so joining it to
    // the origin gives a full address.
    const SchemeReply reply = serve_scheme(std::string("mirn://app") + std::string(asset.path), kOrigin);
    EXPECT_EQ(reply.status, 200) << asset.path;
    EXPECT_EQ(reply.mime_type, mime_type_for(asset.path));
  }
}

TEST(Scheme, RefusesOtherHostsMissingFilesAndClimbing) {
  // Covers both a longer host and a port, encoded dots and an encoded slash that decode into "..",
  // backslash segments, an encoded NUL, two broken escapes, and another scheme.
  for (const char* uri : {
           "mirn://other/index.html",
           "mirn://apple/index.html",
           "mirn://app:8080/index.html",
           "mirn://app/missing.js",
           "mirn://app/../index.html",
           "mirn://app/assets/../index.html",
           "mirn://app/%2e%2e/index.html",
           "mirn://app/assets/%2E%2E%2Findex.html",
           "mirn://app/assets\\..\\index.html",
           "mirn://app/index.html%00",
           "mirn://app/%zz",
           "mirn://app/%2",
           "https://app/index.html",
       }) {
    const SchemeReply reply = serve_scheme(uri, kOrigin);
    EXPECT_EQ(reply.status, 404) << uri;
    // The security headers are present even on a refused request.
    EXPECT_EQ(header(reply, "X-Content-Type-Options"), "nosniff") << uri;
  }
}

TEST(Scheme, SendsThePolicyWithEveryAnswer) {
  const SchemeReply reply = serve_scheme("mirn://app/index.html", "https://vendor.example");
  // The vendor origin appears only in connect-src, and the rest of the policy is fixed.
  EXPECT_EQ(header(reply, "Content-Security-Policy"),
            "default-src 'self'; connect-src 'self' https://vendor.example; img-src 'self' data: https:; "
            "style-src 'self' 'unsafe-inline'; object-src 'none'; base-uri 'none'");
  EXPECT_EQ(header(reply, "Referrer-Policy"), "no-referrer");
}

TEST(Scheme, MimeTypesByExtension) {
  EXPECT_EQ(mime_type_for("/assets/index-x.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(mime_type_for("/assets/index-x.css"), "text/css; charset=utf-8");
  EXPECT_EQ(mime_type_for("/mirn-mark.svg"), "image/svg+xml");
  // The dot belongs to a folder name, not to the file, so the type falls back to octet-stream.
  EXPECT_EQ(mime_type_for("/a.b/noext"), "application/octet-stream");
}

TEST(Policy, FramesAndExternalLinks) {
  EXPECT_TRUE(frame_may_load("mirn://app/index.html"));
  EXPECT_TRUE(frame_may_load("about:blank"));
  EXPECT_FALSE(frame_may_load("mirn://apple/"));
  EXPECT_FALSE(frame_may_load("https://mirn.example/"));
  EXPECT_FALSE(frame_may_load("file:///etc/passwd"));

  EXPECT_TRUE(opens_externally("https://www.familysearch.org/search?q=rossi"));
  // The scheme match ignores case.
  EXPECT_TRUE(opens_externally("HTTPS://antenati.cultura.gov.it"));
  EXPECT_TRUE(opens_externally("mailto:support@mirn.example"));
  EXPECT_FALSE(opens_externally("https://user:pw@evil.example/"));
  // User information before "@" would hide the real host, so both forms are refused.
  EXPECT_FALSE(opens_externally("https://good.example@evil.example/"));
  EXPECT_FALSE(opens_externally("https:///nohost"));
  // Plain http is refused. Only https and mailto leave the app.
  EXPECT_FALSE(opens_externally("http://example.org/"));
  EXPECT_FALSE(opens_externally("file:///home/u/.ssh/id_rsa"));
  EXPECT_FALSE(opens_externally("javascript:alert(1)"));
}

}  // namespace
}  // namespace mirn::desktop::shell
