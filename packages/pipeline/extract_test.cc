/*
 * Exercises extract_one and extract_batch on a temporary vault holding project "p", with inputs
 * written to a temporary folder. grey_png, pdf, stream and one_page_pdf build the test files in
 * memory. The fixture reads each written UDF back to check its one page. TRANSKRIBUS_API_KEY is
 * unset in every test, so the recogniser runs in mock mode unless a test sets a key. The last test
 * reads gdk-pixbuf's installed test images in place under kPixbuf.
 */
#include "pipeline/extract.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>

#include "common/errors.h"
#include "common/hash.h"
#include "common/testing/fault_env.h"
#include "common/testing/harness.h"
#include "docpipe/udf.h"
#include "htr/image_testing.h"

namespace mirn::pipeline {
namespace {

using testing::failure_of;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TempVault;
using Path = std::filesystem::path;

const Path kPixbuf = "/usr/libexec/installed-tests/gdk-pixbuf";

// An 8-bit grey PNG whose header claims w x h; its pixels are all there
// only when the image is small enough to make here.
std::string grey_png(std::uint32_t w, std::uint32_t h) {
  std::string out = htr::testing::grey_png_start(w, h);
  // Each row holds a filter byte and w grey bytes, so 4×3 needs 15 bytes. For 60000×60000 that
  // would be 3,600,060,000 bytes; the 1 MiB cap keeps the file small though its header claims
  // more.
  const std::uint64_t raw_size = std::min<std::uint64_t>(std::uint64_t{w + 1} * h, 1 << 20);
  const std::string raw(raw_size, '\0');
  // compressBound gives the worst-case size. compress then lowers size to the bytes it actually
  // wrote, which resize keeps.
  uLongf size = compressBound(raw.size());
  std::string packed(size, '\0');
  EXPECT_EQ(
      compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size()),
      Z_OK);
  packed.resize(size);
  return out + htr::testing::png_chunk("IDAT", packed) + htr::testing::png_chunk("IEND", "");
}

// A PDF file of these objects with an honest cross-reference table.
std::string pdf(const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.5\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Each offset is taken before its object is appended, so it points at that object's "N 0 obj"
    // line. Objects are numbered from 1 in vector order.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  // The table has one free entry for object 0 plus one per object, and /Size counts the same.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t o : offsets) {
    char line[32];
    // Each entry comes out at 20 bytes, with the offset padded to ten digits.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  // /Root 1 0 R means the first object must be the catalog. startxref gives the table's byte
  // offset.
  return out + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
}

std::string stream(const std::string& dict, const std::string& data) {
  // /Length is the data's byte count, and the data is copied as it stands.
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string one_page_pdf(const std::string& resources, const std::vector<std::string>& more) {
  // Objects 1 to 3 are the catalog, the page tree and the page. The page's /Contents is object 4,
  // so more[0] must be the content stream and more[1] becomes object 5.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R " + resources + " >>",
  };
  objects.insert(objects.end(), more.begin(), more.end());
  return pdf(objects);
}

struct Extract : ::testing::Test {
  // Every test starts with project "p", and project() opens a new handle on each call.
  void SetUp() override { vault.create_project("p"); }
  Project project() const { return vault.handle().project("p"); }
  // The one page of the document written for this summary.
  Json page(const ExtractSummary& s) const {
    EXPECT_TRUE(s.udf_path.has_value());
    // With no document, the failed expectation is recorded and an empty Json is returned.
    if (!s.udf_path) return Json();
    return Json::parse(testing::read_file(*s.udf_path))["pages"][0];
  }
  // A 4×3 image is small enough for all its pixels to be written, so it decodes.
  Path image(const std::string& name) const { return inputs.write(name, grey_png(4, 3)); }
  TempVault vault;
  TempDir inputs;
  ScopedEnv no_key{"TRANSKRIBUS_API_KEY", std::nullopt};
};

TEST_F(Extract, ImageTextComesFromTheFirstSourceThatGivesText) {
  const Path scan = image("scan.png");
  // The mock recogniser returns the sibling's text, stripped, under its own provider.
  inputs.write("scan.txt", "  Nato a Milano \n");
  ExtractSummary s = extract_one(project(), scan);
  EXPECT_TRUE(s.ok);
  // With no digest given, the digest is the SHA-256 of the image's bytes.
  EXPECT_EQ(s.sha256, hash::sha256_hex(testing::read_file(scan)));
  EXPECT_EQ(page(s)["text"], "Nato a Milano");
  EXPECT_EQ(page(s)["ocr_provider"], "htr:mock:transkribus");
  EXPECT_EQ(page(s)["status"], "ok");

  // A blank transcript and a blank sibling leave the placeholder.
  inputs.write("scan.txt", " \n");
  s = extract_one(project(), scan);
  EXPECT_EQ(page(s)["text"], "[docpipe placeholder] image=scan.png \u2014 synthetic text; not a live OCR result");
  EXPECT_EQ(page(s)["ocr_provider"], "placeholder");

  // No sibling at all: the mock recogniser's own transcript.
  std::filesystem::remove(inputs.path() / "scan.txt");
  s = extract_one(project(), scan);
  EXPECT_TRUE(page(s)["text"].get<std::string>().starts_with("[mock HTR transcript] image=scan.png"));

  // A folder where the sibling would be is no text.
  std::filesystem::create_directory(inputs.path() / "scan.txt");
  // The folder is not a regular file, so the mock skips it and read_sibling gives nothing.
  s = extract_one(project(), scan);
  EXPECT_TRUE(s.ok);
  EXPECT_TRUE(page(s)["text"].get<std::string>().starts_with("[mock HTR transcript] image=scan.png"));

  // With a key, the live stub's fixed transcript, whatever the sibling says.
  std::filesystem::remove(inputs.path() / "scan.txt");
  inputs.write("scan.txt", "Nato a Milano");
  const ScopedEnv key("TRANSKRIBUS_API_KEY", "k-123");
  s = extract_one(project(), scan);
  EXPECT_EQ(page(s)["ocr_provider"], "htr:live_stub:transkribus");
  EXPECT_NE(page(s)["text"], "Nato a Milano");
}

TEST_F(Extract, SiblingThatIsNoUtf8EscapesAndWritesNothing) {
  // The sibling of scan.tar.png is scan.tar.txt, since only the last extension is replaced.
  const Path scan = image("scan.tar.png");
  const Path sibling = inputs.write("scan.tar.txt", "Nato a \xff\xfe Milano");
  EXPECT_EQ(failure_of([&] { extract_one(project(), scan); }), "sibling text is not valid UTF-8: " + sibling.string());
  // The error escapes before finish runs, so no processed folder appears.
  EXPECT_FALSE(std::filesystem::exists(vault.project("p") / "processed"));
  // extract_batch keeps going and reports it.
  const std::vector<ExtractSummary> batch = extract_batch(project(), {scan, image("b.png")});
  ASSERT_EQ(batch.size(), 2u);
  // A failed non-PDF entry has no route, pdf_route or needs_htr key.
  EXPECT_EQ(batch[0].to_json(), Json::parse(R"({"sha256": "", "path": ")" + scan.string() +
                                            R"(", "udf_path": null, "page_statuses": ["failed"], "ok": false,
                                            "error": "sibling text is not valid UTF-8: )" +
                                            sibling.string() + "\"}"));
  EXPECT_TRUE(batch[1].ok);
}

TEST_F(Extract, BadImagesGiveFailedPages) {
  // Each bad file gives a failed page with a null provider and an error equal to the summary's.
  // Reasons are compared by prefix because some carry the decoder's own detail, as the 60-byte cut
  // PNG does.
  const struct {
    std::string name, bytes, error;
  } cases[] = {
      {"zero.png", "", "empty file"},
      {"text.jpg", "Nato a Milano il 3 marzo 1890\n", "unidentified or corrupt image"},
      {"elf.jpg",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0",
                   16),
       "unidentified or corrupt image"},
      {"cut.png", grey_png(300, 200).substr(0, 60), "image open failed: "},
      {"bomb.png", grey_png(60000, 60000), "image open failed: image too large (60000\u00d760000)"},
      {"endless.png", htr::testing::png_with_endless_chunk(),
       "image open failed: the PNG chunk 'tEXt' runs past the end of the file"},
      {"inflating.png", htr::testing::png_inflating_past_its_rows(),
       "image open failed: the image data inflates past what 1000\u00d71000 pixels need"},
  };
  for (const auto& c : cases) {
    const ExtractSummary s = extract_one(project(), inputs.write(c.name, c.bytes));
    EXPECT_FALSE(s.ok) << c.name;
    ASSERT_TRUE(s.error) << c.name;
    EXPECT_TRUE(s.error->starts_with(c.error)) << c.name << ": " << *s.error;
    EXPECT_EQ(page(s)["status"], "failed");
    EXPECT_EQ(page(s)["ocr_provider"], nullptr);
    EXPECT_EQ(page(s)["error"], *s.error);
  }
  // A strip one pixel high is an image like any other.
  EXPECT_TRUE(extract_one(project(), inputs.write("strip.png", grey_png(5000, 1))).ok);
}

TEST_F(Extract, MissingInputs) {
  const Path gone = inputs.path() / "scan.png";
  ExtractSummary s = extract_one(project(), gone);
  // With no digest and no file, sha256 is "missing" and no document is written.
  EXPECT_EQ(s.to_json(), Json::parse(R"({"sha256": "missing", "path": ")" + gone.string() +
                                     R"(", "udf_path": null, "page_statuses": ["failed"], "ok": false,
                                     "error": "file not found: )" +
                                     gone.string() + "\"}"));
  EXPECT_FALSE(std::filesystem::exists(vault.project("p") / "processed"));
  // With the runner's digest for a missing input the failed page is kept.
  s = extract_one(project(), gone, "missing:scan.png");
  EXPECT_EQ(s.sha256, "missing:scan.png");
  EXPECT_EQ(page(s)["error"], "file not found: " + gone.string());
  EXPECT_EQ(*s.udf_path, (vault.project("p") / "processed" / "missing:scan.png" / "udf.json").string());
}

TEST_F(Extract, DigestAndProjectAreCheckedBeforeAnythingIsRead) {
  const Path scan = image("scan.png");
  // A path with "..", 64 upper-case F and a "missing:" digest holding a slash are all refused.
  for (const std::string& bad : {std::string("../../x"), std::string(64, 'F'), std::string("missing:a/b")}) {
    EXPECT_EQ(failure_of([&] { extract_one(project(), scan, bad); }), "invalid source digest: '" + bad + "'");
  }
  // The digest check comes first, so nothing is written although the scan exists.
  EXPECT_FALSE(std::filesystem::exists(vault.project("p") / "processed"));
  // A handle to a project that was never created fails at require_exists.
  EXPECT_EQ(failure_of([&] { extract_one(vault.handle().project("nope"), scan); }), "project not found: nope");
}

TEST_F(Extract, PdfFilesAreRoutedNotRendered) {
  // The upper-case .PDF extension still takes the PDF route.
  const Path text = inputs.write(
      "atto.PDF", one_page_pdf("", {stream("",
                                           "BT /F1 12 Tf 72 720 Td (Atto di nascita di Marco Rossi, Palermo "
                                           "1908) Tj ET")}));
  ExtractSummary s = extract_one(project(), text);
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(page(s)["text"], "Atto di nascita di Marco Rossi, Palermo 1908");
  EXPECT_EQ(page(s)["ocr_provider"], "pdf_route:text");
  Json json = s.to_json();
  EXPECT_EQ(json["route"], "text");
  EXPECT_EQ(json["pdf_route"], s.pdf_route->to_json());
  EXPECT_FALSE(json.contains("needs_htr"));
  // Key order follows to_json, and a text route has no needs_htr key.
  EXPECT_EQ(testing::keys_of(json), (std::vector<std::string>{"sha256", "path", "udf_path", "page_statuses", "ok",
                                                              "error", "route", "pdf_route"}));

  // A page drawn only from a 1×1 image XObject has no text layer, so it is routed as scanned.
  const Path scan = inputs.write(
      "scan.pdf", one_page_pdf("/Resources << /XObject << /Im1 5 0 R >> >>",
                               {stream("", "q 612 0 0 792 0 0 cm /Im1 Do Q"),
                                stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                       "/BitsPerComponent 8",
                                       "\x80")}));
  s = extract_one(project(), scan);
  EXPECT_FALSE(s.ok);
  json = s.to_json();
  EXPECT_EQ(json["route"], "scanned");
  EXPECT_EQ(json["needs_htr"], true);
  // The reason comes from the route result, so only the rest of the message is fixed.
  const std::string error = "needs_htr: route=scanned (" + s.pdf_route->reason +
                            ") \u2014 scanned/unknown PDF; no page render in this path; use Transkribus HTR after "
                            "image export (K217)";
  EXPECT_EQ(json["error"], error);
  EXPECT_EQ(page(s)["error"], error);
  EXPECT_EQ(page(s)["ocr_provider"], "pdf_route:scanned");
  EXPECT_EQ(page(s)["text"], "");

  // Cut short or empty: "unknown", a failed page that asks for recognition.
  for (const std::string& bytes : {std::string("%PDF-1.5\n1 0 obj\n<< /Type"), std::string()}) {
    s = extract_one(project(), inputs.write("cut.pdf", bytes));
    EXPECT_EQ(s.pdf_route->route, "unknown");
    EXPECT_TRUE(s.needs_htr);
    EXPECT_EQ(page(s)["ocr_provider"], "pdf_route:unknown");
  }
}

TEST_F(Extract, AFailedWriteLeavesTheEarlierDocument) {
  const Path scan = image("scan.png");
  inputs.write("scan.txt", "first");
  const ExtractSummary first = extract_one(project(), scan);
  inputs.write("scan.txt", "second");
  testing::FaultEnv faults;
  const Vault vault_with_faults = vault.handle(faults);
  // The scan's digest does not change, so each attempt targets the first call's document path.
  // Write, sync and rename are made to fail in turn.
  for (const auto op : {testing::FaultEnv::Op::kWrite, testing::FaultEnv::Op::kSync, testing::FaultEnv::Op::kRename}) {
    faults.fail_nth(op, 1);
    EXPECT_NE(failure_of([&] { extract_one(vault_with_faults.project("p"), scan); }), "<no failure>");
    faults.fail_nth(op, 0);
    // Each failed attempt leaves the earlier document's text in place.
    EXPECT_EQ(page(first)["text"], "first");
  }
}

// gdk-pixbuf's damaged and randomly modified files, read in place: each is
// an "ok" page or a failed page with one of the stage's reasons.
TEST_F(Extract, GdkPixbufSuite) {
  std::vector<Path> files;
  for (const char* dir : {"test-images/fail", "test-images/randomly-modified"}) {
    for (const auto& entry : std::filesystem::directory_iterator(kPixbuf / dir)) files.push_back(entry.path());
  }
  // The test fails if fewer than 60 files are found.
  ASSERT_GE(files.size(), 60u);
  for (const Path& file : files) {
    const ExtractSummary s = extract_one(project(), file);
    // Damaged files may still decode, so only failures are held to the stage's three reasons.
    if (s.ok) continue;
    ASSERT_TRUE(s.error) << file;
    EXPECT_TRUE(*s.error == "empty file" || *s.error == "unidentified or corrupt image" ||
                s.error->starts_with("image open failed: "))
        << file << ": " << *s.error;
  }
  // These five files in the modified folder must still decode.
  for (const char* valid : {"valid.1.bmp", "valid.1.gif", "valid.1.jpeg", "valid.1.png", "valid.1.tiff"}) {
    const ExtractSummary s = extract_one(project(), kPixbuf / "test-images/randomly-modified" / valid);
    EXPECT_TRUE(s.ok) << valid << ": " << s.error.value_or("");
  }
  const ExtractSummary cut = extract_one(project(), kPixbuf / "premature-end.jpg");
  EXPECT_FALSE(cut.ok);
  EXPECT_TRUE(cut.error.value_or("").starts_with("image open failed: ")) << cut.error.value_or("");
  const struct {
    const char* name;
    const char* error;
  } large[] = {{"large.jpg", "image open failed: image too large (22500\u00d733300)"},
               {"large.png", "image open failed: image too large (25200\u00d733300)"}};
  // Oversized images are refused with the claimed size in the reason.
  for (const auto& c : large) EXPECT_EQ(extract_one(project(), kPixbuf / c.name).error, c.error);
}

}  // namespace
}  // namespace mirn::pipeline
