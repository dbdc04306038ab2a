/*
 * Tests route_pdf and route_pdf_syntax on two levels. Hand-made fragments go straight through the
 * decision table and the literal-string rules. Real and hand-written files go through route_pdf
 * and are checked against outside tools. run starts external programs and expects exit code zero,
 * and field reads one counter out of a reason string. pdf, stream and deflate build small PDF
 * files whose cross-reference offsets can be right or deliberately shifted. The tests that use
 * outside tools need those tools and the MIRN_DEBIAN_DOC manuals to be installed.
 */
#include "extract/pdf_route.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <regex>
#include <sstream>

#include "common/process.h"
#include "common/testing/harness.h"
#include "common/text.h"

namespace mirn::extract {
namespace {

using Path = std::filesystem::path;
using mirn::testing::TempDir;

// Every route_pdf call reads through the real POSIX filesystem, so the files written into a
// TempDir are the ones that get judged.
fs::Env& env() { return fs::Env::posix(); }

// The Part's hand-made fragments: not files a PDF library opens, so they are
// judged on their bytes.
TEST(PdfRoute, FragmentsRouteByTheDecisionTable) {
  struct Case {
    std::string body;  // after "%PDF-1.4\n"
    std::string route;
    std::string reason;
    long long chars;
  };
  // The counts in these comments are the characters inside the parentheses, which become
  // char_estimate: 40 reaches PDF_TEXT_THRESHOLD (32), while 20 reaches only
  // PDF_WEAK_TEXT_THRESHOLD (12).
  const std::string forty = "(Atto di nascita di Marco Rossi, Palermo.)";  // 40 characters
  const std::string twenty = "(Nata a Palermo, 1908)";                     // 20 characters
  // Each row pins one branch. 40 characters route text despite three image marks. 20 characters
  // need two text operators to route text, and with one operator they stay ambiguous. Reason
  // strings must match exactly, including the order of the counters.
  const Case cases[] = {
      {forty + " BT /Im1 Do /XObject /Subtype /Image", "text", "extractable_text chars=40 text_ops=1 image_marks=3",
       40},
      {twenty + " Tj Tj", "text", "text_ops_without_images chars=20 text_ops=2", 20},
      {twenty + " /Subtype /Image", "scanned", "image_dominant image_marks=1 chars=20 text_ops=0", 20},
      {forty + " /Subtype/Image", "scanned", "image_xobject_no_text image_subtypes=1", 40},
      {"nothing at all", "unknown", "no_text_or_image_signals", 0},
      {twenty + " Tj", "unknown", "ambiguous chars=20 text_ops=1 image_marks=0", 20},
      {forty + forty + " /X Do /XObject", "scanned", "ambiguous_prefer_htr image_marks=2 chars=80 text_ops=0", 80},
      // Literal rules: (1) and (12) are skipped, (ab) counts 2, (12345678) 8.
      {"(1) (12) (ab) (12345678) BTj TJx xTJ", "unknown", "ambiguous chars=10 text_ops=0 image_marks=0", 10},
      // Three octal digits at most: \1010xyzw is A0xyzw.
      {"(\\1010xyzw)", "unknown", "ambiguous chars=6 text_ops=0 image_marks=0", 6},
      // An unescaped parenthesis breaks a literal; a backslash before a line feed hides it.
      {"(ab(cdef) (gh\\\nij)", "unknown", "ambiguous chars=4 text_ops=0 image_marks=0", 4},
  };
  for (const Case& c : cases) {
    // The header is added here so every body begins as PDF syntax. route_pdf_syntax reads no file,
    // so the header window and the file checks play no part.
    const PdfRouteResult r = route_pdf_syntax("%PDF-1.4\n" + c.body);
    EXPECT_EQ(r.route, c.route) << c.body;
    EXPECT_EQ(r.reason, c.reason) << c.body;
    EXPECT_EQ(r.char_estimate, c.chars) << c.body;
    // A scanned route must carry an empty preview even when literals were counted, as in the
    // 40-character image_xobject_no_text row.
    if (r.route == "scanned") {
      EXPECT_EQ(r.text_preview, "") << c.body;
    }
  }
  // The octal rule is checked on the preview itself: \101 becomes A and the fourth digit stays as
  // a plain 0, which gives A0xyzw.
  EXPECT_EQ(route_pdf_syntax("%PDF-1.4\n(\\1010xyzw) Tj Tj").text_preview, "A0xyzw");
}

// Counted /Type /Page objects, with or without the blank after /Type, win over any /Count: the
// second line gives 2 beside /Count 12. With no page objects, the largest numeric /Count is used,
// so 12 beats 3 and x is ignored. /Pagex is neither, so there is no estimate.
TEST(PdfRoute, PageEstimateFromPagesElseTheLargestCount) {
  EXPECT_EQ(route_pdf_syntax("%PDF /Type /Pages /Count 12 /Count 3 /Count x").page_estimate, 12);
  EXPECT_EQ(route_pdf_syntax("%PDF /Type /Page /Type/Page /Type /Pages /Count 12").page_estimate, 2);
  EXPECT_EQ(route_pdf_syntax("%PDF /Type /Pagex").page_estimate, std::nullopt);
}

TEST(PdfRoute, PreviewCapCountsCharactersAndCutsWithAnEllipsis) {
  const std::string body = "%PDF (Marco Rossi nato) (a Palermo il 4 marzo 1908) BT";
  // The two literals hold 16 and 25 characters, so char_estimate is 41. The preview joins them
  // with one blank and so holds 42 characters.
  const PdfRouteResult whole = route_pdf_syntax(body);
  EXPECT_EQ(whole.text_preview, "Marco Rossi nato a Palermo il 4 marzo 1908");
  EXPECT_EQ(whole.char_estimate, 41);
  // The cap counts characters, not bytes. At 10, nine characters plus the three-byte ellipsis make
  // ten. At 1, only the ellipsis is left. At 0, the preview is empty. A negative cap leaves
  // char_estimate untouched.
  EXPECT_EQ(route_pdf_syntax(body, 10).text_preview, "Marco Ros\u2026");
  EXPECT_EQ(text::length(route_pdf_syntax(body, 10).text_preview), 10u);
  EXPECT_EQ(route_pdf_syntax(body, 1).text_preview, "\u2026");
  EXPECT_EQ(route_pdf_syntax(body, 0).text_preview, "");
  EXPECT_EQ(route_pdf_syntax(body, -5).char_estimate, 41);
  // Latin-1 when the bytes are not UTF-8; blanks collapse.
  EXPECT_EQ(route_pdf_syntax("%PDF (Citt\xe0  di\n\tNapoli e dintorni) BT Tj").text_preview,
            "Citt\u00e0 di Napoli e dintorni");
  // The key order of to_json is fixed, not just the set of keys.
  EXPECT_EQ(mirn::testing::keys_of(whole.to_json()),
            (std::vector<std::string>{"route", "reason", "text_preview", "char_estimate", "page_estimate"}));
}

TEST(PdfRoute, FileProblemsAreUnknownWithAReason) {
  TempDir dir;
  const auto route = [](const Path& p) { return route_pdf(env(), p).reason; };
  EXPECT_EQ(route(dir.path() / "none.pdf"), "not_a_file");
  EXPECT_EQ(route(dir.path()), "not_a_file");
  EXPECT_EQ(route(dir.write("empty.pdf", "")), "empty_file");
  EXPECT_EQ(route(dir.write("text.pdf", "Dear cousin")), "not_pdf_header");
  // The header must lie whole within PDF_HEADER_WINDOW (1024) bytes. After 1020 blanks, %PDF fills
  // bytes 1020 to 1023. After 1021 newlines, its last byte falls at 1024 and the file is rejected.
  EXPECT_EQ(route(dir.write("ws.pdf", std::string(1020, ' ') + "%PDF-1.4\n")), "no_text_or_image_signals");
  EXPECT_EQ(route(dir.write("late.pdf", std::string(1021, '\n') + "%PDF-1.4\n")), "not_pdf_header");
  // Only the first 8 MiB are read.
  std::string big = "%PDF-1.4\n" + std::string(PDF_SCAN_LIMIT, '%') + "(A long literal text past the limit) BT";
  // The literal and its BT begin past PDF_SCAN_LIMIT bytes of filler, so nothing counts and the
  // file has no signals.
  EXPECT_EQ(route(dir.write("big.pdf", big)), "no_text_or_image_signals");
  // A missing file gives no page estimate, not zero.
  const PdfRouteResult missing = route_pdf(env(), dir.path() / "none.pdf");
  EXPECT_EQ(missing.route, "unknown");
  EXPECT_EQ(missing.page_estimate, std::nullopt);
}

TEST(PdfRoute, RawBytesLeaveStreamDataOut) {
  // The keywords go along with the data between them. An endstream before any stream is kept.
  // streamy is not a keyword. A stream with no endstream is cut off to the end of the input.
  EXPECT_EQ(without_stream_data("a<<>>stream\n(binary) BT\nendstream b"), "a<<>> b");
  EXPECT_EQ(without_stream_data("endstream x streamy stream"), "endstream x streamy ");
  // A JPEG's bytes hold "TJ" and parentheses; inside a stream they never count.
  const PdfRouteResult r =
      route_pdf_syntax(without_stream_data("%PDF-1.4 1 0 obj << /Type /XObject /Subtype /Image >> stream\n(ab)(cd)TJ "
                                           "TJ (noise noise noise noise noise)\nendstream"));
  // With the stream's literals and TJ gone, only the image dictionary is left, so the route is
  // scanned.
  EXPECT_EQ(r.route, "scanned");
}

// Standard input is closed. A failed start or a non-zero exit fails the test without stopping it,
// and whatever output was read is still returned.
std::string run(const std::vector<std::string>& argv) {
  process::Options o;
  o.argv = argv;
  o.input = process::Input::kNull;
  const process::Result r = process::run(o);
  EXPECT_TRUE(r.started && r.exit_code == 0) << argv[0] << ": " << r.start_error << r.err;
  return r.out;
}

long long field(const std::string& reason, const std::string& name) {
  std::smatch m;
  // Returns -1 when the counter is absent, so two reasons that both lack it compare equal.
  if (!std::regex_search(reason, m, std::regex(name + "=(\\d+)"))) return -1;
  return std::stoll(m[1]);
}

// Debian's manuals: text layers that a reader of their objects finds, with
// the page count pdfinfo gives and a preview whose words pdftotext also finds;
// rewritten copies route alike.
TEST(PdfRoute, DebiansManualsRouteText) {
  const std::vector<std::string> manuals = {
      std::string(MIRN_DEBIAN_DOC) + "/libjs-pdf/examples/learning/helloworld.pdf",
      std::string(MIRN_DEBIAN_DOC) + "/libtasn1-doc/libtasn1.pdf",
      std::string(MIRN_DEBIAN_DOC) + "/shared-mime-info/shared-mime-info-spec.pdf",
      std::string(MIRN_DEBIAN_DOC) + "/ghostscript/GS9_Color_Management.pdf",
  };
  TempDir dir;
  for (const std::string& manual : manuals) {
    SCOPED_TRACE(manual);
    ASSERT_TRUE(std::filesystem::exists(manual)) << "scripts/install-deps installs it";
    const PdfRouteResult r = route_pdf(env(), manual);
    EXPECT_EQ(r.route, "text") << r.reason;
    std::smatch m;
    const std::string info = run({"pdfinfo", manual});
    ASSERT_TRUE(std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)")));
    // The page estimate must equal the Pages line that pdfinfo prints.
    EXPECT_EQ(r.page_estimate, std::stoll(m[1]));
    const std::string words = run({"pdftotext", manual, "-"});
    // Only words with at least four letters count, after dropping everything that is not a letter.
    // Each is looked up anywhere in the pdftotext output.
    std::size_t long_words = 0, found = 0;
    std::string word;
    std::istringstream preview(r.text_preview);
    while (preview >> word) {
      std::string letters;
      for (const char c : word) {
        if (std::isalpha(static_cast<unsigned char>(c))) letters += c;
      }
      if (letters.size() < 4) continue;
      ++long_words;
      found += words.find(letters) != std::string::npos ? 1 : 0;
    }
    EXPECT_GT(long_words, 0u);
    // At least 80% must be found, in integers with no division: 8 of 10 passes, 7 of 10 fails.
    EXPECT_GE(found * 10, long_words * 8) << found << " of " << long_words << ": " << r.text_preview.substr(0, 300);
    // qpdf rewrites the file once with object streams disabled in QDF form and once with object
    // streams generated. The route, the text_ops counter and the page estimate must come out the
    // same both times.
    for (const std::vector<std::string>& rewrite :
         {std::vector<std::string>{"--qdf", "--object-streams=disable"}, {"--object-streams=generate"}}) {
      // Both rewrites write to the same path, and each overwrites the last before it is routed.
      const Path copy = dir.path() / "copy.pdf";
      std::vector<std::string> argv = {"qpdf"};
      argv.insert(argv.end(), rewrite.begin(), rewrite.end());
      argv.push_back(manual);
      argv.push_back(copy.string());
      run(argv);
      const PdfRouteResult again = route_pdf(env(), copy);
      EXPECT_EQ(again.route, r.route) << rewrite[0];
      EXPECT_EQ(field(again.reason, "text_ops"), field(r.reason, "text_ops")) << rewrite[0] << " " << again.reason;
      EXPECT_EQ(again.page_estimate, r.page_estimate) << rewrite[0];
    }
  }
}

// One-page scans made by img2pdf route "scanned", and so do copies whose
// text layer nobody can read.
TEST(PdfRoute, ScansAndDamagedFiles) {
  TempDir dir;
  const Path jpeg = dir.path() / "page.jpg";
  // A noise image with no text, so the PDF that img2pdf wraps around it has nothing for text
  // operators to find.
  run({"convert", "-size", "800x1100", "plasma:", "-quality", "85", jpeg.string()});
  const Path scan = dir.path() / "scan.pdf";
  run({"img2pdf", jpeg.string(), "-o", scan.string()});
  const PdfRouteResult scanned = route_pdf(env(), scan);
  EXPECT_EQ(scanned.route, "scanned") << scanned.reason;
  EXPECT_EQ(scanned.page_estimate, 1);

  const std::string manual = std::string(MIRN_DEBIAN_DOC) + "/libtasn1-doc/libtasn1.pdf";
  const Path locked = dir.path() / "locked.pdf";
  // An AES-256 copy with a user password. Its content streams cannot be decoded, so the test asks
  // only that the route is not text.
  run({"qpdf", "--encrypt", "user-pass", "owner-pass", "256", "--", manual, locked.string()});
  const PdfRouteResult enc = route_pdf(env(), locked);
  EXPECT_NE(enc.route, "text") << enc.reason;  // its text cannot be read without the password

  const std::string bytes = mirn::testing::read_file(manual);
  // Cut at half and 1000 bytes short of the end. Any route is accepted, but each preview character
  // must be printable or a blank.
  for (const std::size_t cut : {bytes.size() / 2, bytes.size() - 1000}) {
    const PdfRouteResult r = route_pdf(env(), dir.write("cut.pdf", bytes.substr(0, cut)));
    EXPECT_TRUE(r.route == "text" || r.route == "unknown" || r.route == "scanned") << r.reason;
    for (const char32_t c : text::decode(r.text_preview)) EXPECT_TRUE(text::is_printable(c) || c == U' ');
  }
}

// A hand-written file with the offsets it claims (or not).
std::string pdf(const std::vector<std::string>& objects, bool honest_xref = true) {
  // Objects are numbered from 1 in the order given, and object 1 is the root. Each offset is taken
  // before its "N 0 obj" header is written.
  std::string out = "%PDF-1.5\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t o : offsets) {
    char line[32];
    // Each entry is a 20-byte cross-reference line. When honest_xref is false, every offset points
    // 7 bytes past its object, so the reader has to recover.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", honest_xref ? o : o + 7);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::string stream(const std::string& dict, const std::string& data) {
  // /Length counts only the data. The line feeds around it belong to the keywords.
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string deflate(const std::string& data) {
  // compressBound is the worst-case output size, and the string is shrunk to the real size
  // afterwards. compress2 writes the zlib format that FlateDecode reads.
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                      data.size(), 9),
            Z_OK);
  out.resize(size);
  return out;
}

TEST(PdfRoute, HandWrittenFilesThroughTheirObjects) {
  TempDir dir;
  const std::string content = "BT /F1 12 Tf 72 720 Td (Atto di nascita di Marco Rossi, Palermo 1908) Tj ET";
  const std::vector<std::string> base = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
  };
  // Copies the three base objects and appends the content stream as object 4, which the page's
  // /Contents 4 0 R points to.
  auto with = [&](std::vector<std::string> objects, const std::string& extra) {
    objects.push_back(extra);
    return objects;
  };
  // Compressed page content is read once decoded.
  const PdfRouteResult flate =
      route_pdf(env(), dir.write("flate.pdf", pdf(with(base, stream("/Filter /FlateDecode", deflate(content))))));
  EXPECT_EQ(flate.route, "text") << flate.reason;
  // The preview is the single literal of the content stream, with none of the operators or font
  // names around it.
  EXPECT_EQ(flate.text_preview, "Atto di nascita di Marco Rossi, Palermo 1908");
  // A broken cross-reference table is recovered.
  const PdfRouteResult broken = route_pdf(env(), dir.write("xref.pdf", pdf(with(base, stream("", content)), false)));
  EXPECT_EQ(broken.route, "text") << broken.reason;
  // Text only in hexadecimal strings is not read.
  const PdfRouteResult hex = route_pdf(
      env(), dir.write("hex.pdf", pdf(with(base, stream("", "BT /F1 12 Tf <0041004200430044> Tj <00450046> Tj ET")))));
  EXPECT_EQ(hex.route, "unknown") << hex.reason;
  EXPECT_EQ(hex.char_estimate, 0);
  // A content stream that inflates to 64 MiB stops at the view's bound.
  const std::string bomb = deflate(content + std::string(64u << 20, ' ') + content);
  const PdfRouteResult big =
      route_pdf(env(), dir.write("bomb.pdf", pdf(with(base, stream("/Filter /FlateDecode", bomb)))));
  EXPECT_EQ(big.route, "text") << big.reason;
  EXPECT_EQ(big.char_estimate, 44);
}

}  // namespace
}  // namespace mirn::extract
