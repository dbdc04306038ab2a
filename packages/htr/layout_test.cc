/*
 * Tests the layout reader from outside, through its public calls only. A table of external suite
 * files pins the format and the region, line and text counts of each. Named values from some of
 * those files pin ids, types, coordinates and text. Modified copies written to a temporary folder
 * cover byte-order marks, UTF-16, truncation, the size ceiling, nested regions and a missing file.
 * Small inline documents fix the PAGE and ALTO rules and the wording of each syntax error.
 */
#include "htr/layout.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/fs.h"
#include "common/testing/harness.h"

namespace mirn::htr {
namespace {

using Path = std::filesystem::path;
using mirn::testing::failure_of;
using mirn::testing::TempDir;
using mirn::testing::testdata;

// Bytes are read with the format detected and no ceiling check, which lets the inline documents
// below be any size.
LayoutResult parse(std::string_view xml) { return parse_layout_bytes(xml); }

// Raw bytes of a suite file, used as the base for the modified copies written in DerivedCopies.
std::string suite_file(const std::string& name) { return mirn::testing::read_file(testdata("page-alto/" + name)); }

// Every file of the external suite, with the counts of its README.
TEST(LayoutSuite, EachFileGivesItsCounts) {
  // with_text is the number of lines whose text is non-empty; regions and lines are the full list
  // sizes, empty lines included.
  struct Case {
    std::string file;
    std::string format;
    std::size_t regions, lines, with_text;
  };
  // The last entry is a file in neither format: it still reads without error, reports PAGE and
  // yields nothing.
  const Case cases[] = {
      {"kraken-page2013-transkribus-lite.xml", "PAGE", 2, 5, 4},
      {"kraken-page2013-https-ns-no-text.xml", "PAGE", 3, 97, 0},
      {"kraken-page2013-explicit-reading-order.xml", "PAGE", 3, 5, 5},
      {"kraken-page2013-region-without-coords.xml", "PAGE", 3, 4, 4},
      {"kraken-page2013-no-regions.xml", "PAGE", 0, 0, 0},
      {"kraken-alto4-hebrew-decimal-coords.xml", "ALTO", 5, 31, 31},
      {"kraken-alto4-block-without-coords.xml", "ALTO", 3, 4, 4},
      {"kraken-alto4-blocks-without-lines.xml", "ALTO", 3, 0, 0},
      {"kraken-alto4-no-blocks.xml", "ALTO", 0, 0, 0},
      {"kraken-alto4-medieval-abbreviations.xml", "ALTO", 1, 2, 2},
      {"ocrsamples-alto1-1-ccs-ns-no-line-ids.xml", "ALTO", 10, 830, 830},
      {"ocrsamples-alto1-4-ccs-ns-mixed-eol.xml", "ALTO", 19, 501, 501},
      {"ocrsamples-alto2-abbyy-soft-hyphens.xml", "ALTO", 1, 25, 25},
      {"ocrsamples-alto2-tesseract-composedblock.xml", "ALTO", 6, 31, 30},
      {"ocrsamples-alto3-tesseract.xml", "ALTO", 12, 67, 66},
      {"ocrsamples-abbyy10-neither-format.xml", "PAGE", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const LayoutResult r = parse_layout_xml(fs::Env::posix(), testdata("page-alto/" + c.file));
    EXPECT_EQ(r.format_name(), c.format);
    EXPECT_EQ(r.regions.size(), c.regions);
    EXPECT_EQ(r.lines.size(), c.lines);
    // Three separate counts must agree with with_text: lines with text, the sum of every region's
    // line_count, and the transcript's lines.
    std::size_t with_text = 0, counted = 0, transcript_lines = 0;
    for (const LayoutLine& l : r.lines) with_text += l.text.empty() ? 0 : 1;
    for (const LayoutRegion& g : r.regions) counted += static_cast<std::size_t>(g.line_count);
    // The transcript joins lines with '\n' and no trailing newline, so N lines hold N - 1
    // newlines; an empty transcript counts as 0, not 1.
    if (!r.transcript.empty())
      transcript_lines = 1 + static_cast<std::size_t>(std::count(r.transcript.begin(), r.transcript.end(), '\n'));
    EXPECT_EQ(with_text, c.with_text);
    EXPECT_EQ(counted, c.with_text);
    EXPECT_EQ(transcript_lines, c.with_text);
  }
}

// Finds a line by id. On a miss it records a failure and returns a static empty line, so the
// caller's EXPECT still has something to compare and dereferences nothing invalid.
const LayoutLine& line_by_id(const LayoutResult& r, const std::string& id) {
  for (const LayoutLine& l : r.lines) {
    if (l.id == id) return l;
  }
  static const LayoutLine none;
  ADD_FAILURE() << "no line " << id;
  return none;
}

TEST(LayoutSuite, NamedValuesOfTheReadme) {
  const LayoutResult lite =
      parse_layout_xml(fs::Env::posix(), testdata("page-alto/kraken-page2013-transkribus-lite.xml"));
  // The second region of this file holds three lines with text.
  EXPECT_EQ(lite.regions[1].line_count, 3);
  // Element names never leak into the text, even where a file nests TextEquiv.
  EXPECT_EQ(lite.transcript.find("TextEquiv"), std::string::npos);

  const LayoutResult ro =
      parse_layout_xml(fs::Env::posix(), testdata("page-alto/kraken-page2013-explicit-reading-order.xml"));
  EXPECT_EQ(ro.regions[0].id, "r1");
  // Region coordinates are kept exactly as the points attribute gives them.
  EXPECT_EQ(ro.regions[0].coords, "0,0 500,0 500,300 0,300");
  EXPECT_EQ(ro.lines[0].id, "l1");
  EXPECT_EQ(ro.lines[0].text, "Line 1 in region 1");
  EXPECT_EQ(ro.lines[4].id, "l5");

  const LayoutResult nocoords =
      parse_layout_xml(fs::Env::posix(), testdata("page-alto/kraken-page2013-region-without-coords.xml"));
  // A region without Coords has no coords value at all, not an empty string.
  for (const LayoutRegion& g : nocoords.regions) {
    if (g.id == "r_nocoords") {
      EXPECT_EQ(g.coords, std::nullopt);
    }
  }

  const LayoutResult block =
      parse_layout_xml(fs::Env::posix(), testdata("page-alto/kraken-alto4-block-without-coords.xml"));
  EXPECT_EQ(block.regions[0].id, "tb_1");
  // Every ALTO region gets the type "block".
  EXPECT_EQ(block.regions[0].type, "block");
  // ALTO boxes become the four corners HPOS,VPOS  HPOS+WIDTH,VPOS  HPOS+WIDTH,VPOS+HEIGHT
  // HPOS,VPOS+HEIGHT.
  EXPECT_EQ(block.regions[0].coords, "10,10 490,10 490,210 10,210");
  EXPECT_EQ(line_by_id(block, "tl_1").coords, "20,20 480,20 480,180 20,180");
  EXPECT_EQ(line_by_id(block, "tl_1").text, "Line one");
  for (const LayoutRegion& g : block.regions) {
    if (g.id == "tb_nocoords") {
      EXPECT_EQ(g.coords, std::nullopt);
    }
  }

  // "844.0" is a whole number: every box of these files has coordinates.
  for (const char* file : {"kraken-alto4-hebrew-decimal-coords.xml", "ocrsamples-alto1-1-ccs-ns-no-line-ids.xml",
                           "ocrsamples-alto1-4-ccs-ns-mixed-eol.xml"}) {
    const LayoutResult r = parse_layout_xml(fs::Env::posix(), testdata(std::string("page-alto/") + file));
    for (const LayoutLine& l : r.lines) EXPECT_TRUE(l.coords.has_value()) << file << " " << l.id;
    for (const LayoutRegion& g : r.regions) EXPECT_TRUE(g.coords.has_value()) << file << " " << g.id;
  }

  const LayoutResult news =
      parse_layout_xml(fs::Env::posix(), testdata("page-alto/ocrsamples-alto1-1-ccs-ns-no-line-ids.xml"));
  // Lines without an ID are named l1, l2, … by their position across the whole document, so the
  // 830th line is l830.
  EXPECT_EQ(news.lines.front().id, "l1");
  EXPECT_EQ(news.lines.back().id, "l830");
  // Region ids given by the file are kept as they are.
  EXPECT_EQ(news.regions[0].id, "ID2");
  EXPECT_EQ(news.regions[0].coords, "294,972 16320,972 16320,2673 294,2673");
  // HYP is not collected: no line ends in a lone hyphen piece.
  for (const LayoutLine& l : news.lines) EXPECT_FALSE(l.text.ends_with(" -")) << l.id;

  const LayoutResult abbyy =
      parse_layout_xml(fs::Env::posix(), testdata("page-alto/ocrsamples-alto2-abbyy-soft-hyphens.xml"));
  EXPECT_EQ(abbyy.regions[0].id, "Page1_Block1");
  EXPECT_EQ(abbyy.lines[0].id, "l1");
  EXPECT_EQ(abbyy.lines[0].text, "PREFACE'");
  EXPECT_EQ(abbyy.lines[0].coords, "149,6 560,6 560,42 149,42");
  // No U+00AD character reaches the transcript.
  EXPECT_EQ(abbyy.transcript.find("\u00ad"), std::string::npos);

  const LayoutResult composed =
      parse_layout_xml(fs::Env::posix(), testdata("page-alto/ocrsamples-alto2-tesseract-composedblock.xml"));
  // A line without text is still listed, with text "", and is left out of line_count and the
  // transcript.
  EXPECT_EQ(line_by_id(composed, "line_1_31").text, "");
  const LayoutResult tess = parse_layout_xml(fs::Env::posix(), testdata("page-alto/ocrsamples-alto3-tesseract.xml"));
  EXPECT_EQ(line_by_id(tess, "line_2").text, "");
  EXPECT_EQ(tess.lines[0].text, "LEVEL 2 HEADING");

  const LayoutResult medieval =
      parse_layout_xml(fs::Env::posix(), testdata("page-alto/kraken-alto4-medieval-abbreviations.xml"));
  // The U+A758 code point comes through unchanged.
  EXPECT_NE(medieval.transcript.find("\ua758"), std::string::npos);
  EXPECT_EQ(medieval.regions[0].coords, std::nullopt);
}

// Uncovered cases derived from copies of the suite's files.
TEST(LayoutSuite, DerivedCopies) {
  TempDir dir;
  // The copies below are judged against the original's full JSON, so any difference in regions,
  // lines or transcript shows up.
  const std::string page = suite_file("kraken-page2013-explicit-reading-order.xml");
  const Path original = testdata("page-alto/kraken-page2013-explicit-reading-order.xml");
  const LayoutResult want = parse_layout_xml(fs::Env::posix(), original);

  // A byte-order mark and UTF-16 read alike.
  EXPECT_EQ(parse_layout_xml(fs::Env::posix(), dir.write("bom.xml", "\xef\xbb\xbf" + page)).to_json(), want.to_json());
  // UTF-16LE is built by following each byte with a zero byte, after an FF FE mark.
  std::string utf16 = "\xff\xfe";
  std::string body = page;
  // Any existing declaration is cut up to and including "?>", and one naming UTF-16 is put in its
  // place.
  if (const auto decl_end = body.find("?>"); body.starts_with("<?xml")) body = body.substr(decl_end + 2);
  body = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body;
  for (const char c : body) {
    utf16 += c;
    utf16 += '\0';
  }
  EXPECT_EQ(parse_layout_xml(fs::Env::posix(), dir.write("utf16.xml", utf16)).to_json(), want.to_json());

  // Cut short.
  const Path cut = dir.write("cut.xml", page.substr(0, page.size() / 2));
  try {
    parse_layout_xml(fs::Env::posix(), cut);
    ADD_FAILURE() << "a cut file parsed";
  } catch (const LayoutSyntaxError& e) {
    EXPECT_NE(std::string(e.what()).find(": line "), std::string::npos) << e.what();
  }

  // Exactly at the ceiling is parsed; one byte more is refused unparsed.
  std::string padded = page + "<!--";
  padded += std::string(MAX_PAGE_ALTO_BYTES - padded.size() - 3, 'x') + "-->";
  ASSERT_EQ(padded.size(), MAX_PAGE_ALTO_BYTES);
  EXPECT_EQ(parse_layout_xml(fs::Env::posix(), dir.write("at.xml", padded)).lines.size(), want.lines.size());
  // One newline more gives 8388609 bytes. The message uses that exact size and is raised before
  // any parsing.
  const Path over = dir.write("over.xml", padded + "\n");
  EXPECT_EQ(failure_of([&] { parse_layout_xml(fs::Env::posix(), over); }),
            over.string() + " is 8388609 bytes, over the 8388608-byte PAGE/ALTO XML ceiling");
  EXPECT_THROW(parse_layout_xml(fs::Env::posix(), over), PageAltoTooLargeError);

  // A region directly inside a region: its lines appear twice.
  std::string nested = page;
  const auto second = nested.find("<TextRegion", nested.find("<TextRegion") + 1);
  const auto first_end = nested.find("</TextRegion>");
  ASSERT_LT(first_end, second);
  nested.erase(first_end, std::string("</TextRegion>").size());
  // The search starts one tag length earlier because the erase moved every later byte back by that
  // length.
  const auto second_end = nested.find("</TextRegion>", second - std::string("</TextRegion>").size());
  nested.insert(second_end, "</TextRegion>");
  const LayoutResult twice = parse_layout_xml(fs::Env::posix(), dir.write("nested.xml", nested));
  // Three regions are still found, but the inner region's lines count under both regions. That
  // adds lines - region0 - region2 lines, the second region's share, assuming every line has text.
  EXPECT_EQ(twice.regions.size(), 3u);
  EXPECT_EQ(twice.lines.size(),
            want.lines.size() + (want.lines.size() - static_cast<std::size_t>(want.regions[0].line_count) -
                                 static_cast<std::size_t>(want.regions[2].line_count)));

  // A missing file gives NotFoundError with the path in its message.
  EXPECT_EQ(failure_of([&] { parse_layout_xml(fs::Env::posix(), dir.path() / "none.xml"); }),
            "layout XML not found: " + (dir.path() / "none.xml").string());
}

TEST(LayoutSyntax, RefusesDoctypesAndReportsMalformedXml) {
  // The parser's message is returned, or "<parsed>" when no error is thrown, so a refusal that
  // does not happen fails the test by its text.
  const auto message = [](std::string_view xml) {
    try {
      parse(xml);
    } catch (const LayoutSyntaxError& e) {
      return std::string(e.what());
    }
    return std::string("<parsed>");
  };
  // No entity is ever declared, so none can be loaded or expanded.
  EXPECT_EQ(message("<?xml version=\"1.0\"?>\n<!DOCTYPE x [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>\n"
                    "<PcGts><TextRegion><TextLine><Unicode>&b;</Unicode></TextLine></TextRegion></PcGts>"),
            "DOCTYPE is not allowed in a layout file: line 2, column 12");
  EXPECT_EQ(message("<!DOCTYPE PcGts SYSTEM \"file:///etc/passwd\"><PcGts/>"),
            "DOCTYPE is not allowed in a layout file: line 1, column 43");
  // Columns count from 0. A reference to an undeclared entity is a syntax error and is not left as
  // text.
  EXPECT_EQ(message("<PcGts><Unicode>&ext;</Unicode></PcGts>"), "undefined entity: line 1, column 16");
  // A prefix with no namespace binding is refused, even on an element name the reader knows.
  EXPECT_EQ(message("<PcGts><a:TextRegion/></PcGts>"), "unbound prefix: line 1, column 7");
  EXPECT_EQ(message("<?xml version=\"1.0\" encoding=\"KOI8-R\"?><PcGts/>"), "unknown encoding: line 1, column 30");
  EXPECT_EQ(message("<PcGts><TextRegion></PcGts>"), "mismatched tag: line 1, column 21");
  EXPECT_EQ(message(""), "no element found: line 1, column 0");
  // ISO-8859-1 and US-ASCII are read.
  EXPECT_EQ(parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><PcGts><TextRegion><TextLine><Unicode>Citt\xe0"
                  "</Unicode></TextLine></TextRegion></PcGts>")
                .transcript,
            "Citt\u00e0");
  EXPECT_EQ(parse("<?xml version=\"1.0\" encoding=\"US-ASCII\"?><PcGts/>").format_name(), "PAGE");
}

TEST(Layout, PageRulesOnSmallFiles) {
  // The same body is parsed with and without a default namespace, to show that names match by
  // local name.
  const std::string ns = "<PcGts xmlns=\"http://schema.primaresearch.org/PAGE/gts/pagecontent/2019-07-15\">";
  // Two Coords on one region, word-level and line-level TextEquiv, an empty TextLine, and a line
  // mixing loose text, CDATA, a comment and a trailing element.
  const std::string body =
      "<Page><TextRegion type=\"paragraph\"><Coords points=\" 1,2 3,4 \"/><Coords points=\"9,9\"/>"
      "<TextLine><Coords points=\"5,6 7,8\"/><Word><TextEquiv><Unicode> Marco </Unicode></TextEquiv></Word>"
      "<Word><TextEquiv><Unicode>Rossi</Unicode></TextEquiv></Word><TextEquiv><Unicode>Marco Rossi</Unicode>"
      "</TextEquiv></TextLine><TextLine/><TextLine>  leading <![CDATA[text]]><!-- note --> here <Coords/> "
      "not</TextLine>"
      "</TextRegion><TextRegion id=\"second\"><TextLine><TextEquiv><Unicode>Palermo</Unicode></TextEquiv></TextLine>"
      "</TextRegion></Page></PcGts>";
  const LayoutResult with = parse(ns + body);
  const LayoutResult without = parse("<PcGts>" + body);
  EXPECT_EQ(with.to_json(), without.to_json());
  ASSERT_EQ(with.regions.size(), 2u);
  // A region with no id attribute is named r1 by its position.
  EXPECT_EQ(with.regions[0].id, "r1");
  EXPECT_EQ(with.regions[0].type, "paragraph");
  // The first Coords wins, and its points lose their leading and trailing spaces.
  EXPECT_EQ(with.regions[0].coords, "1,2 3,4");
  // The empty TextLine is not counted, which leaves 2 of the 3 lines.
  EXPECT_EQ(with.regions[0].line_count, 2);
  EXPECT_EQ(with.regions[1].id, "second");
  EXPECT_EQ(with.regions[1].type, std::nullopt);
  ASSERT_EQ(with.lines.size(), 4u);
  EXPECT_EQ(with.lines[0].text, "Marco Rossi Marco Rossi");  // word and line texts, in order
  EXPECT_EQ(with.lines[0].coords, "5,6 7,8");
  EXPECT_EQ(with.lines[1].text, "");
  EXPECT_EQ(with.lines[1].coords, std::nullopt);
  // CDATA text joins the loose text, the comment adds nothing, runs of spaces collapse, and "not"
  // after the child element is dropped.
  EXPECT_EQ(with.lines[2].text, "leading text here");
  // Line numbering runs across regions, so the second region's only line is l4.
  EXPECT_EQ(with.lines[3].id, "l4");
  EXPECT_EQ(with.lines[3].region_id, "second");
  EXPECT_EQ(with.transcript, "Marco Rossi Marco Rossi\nleading text here\nPalermo");
  // JSON keys come out in a fixed order, not sorted.
  EXPECT_EQ(mirn::testing::keys_of(with.to_json()),
            (std::vector<std::string>{"format", "regions", "lines", "transcript"}));
  EXPECT_EQ(mirn::testing::keys_of(with.regions_json()[0]),
            (std::vector<std::string>{"id", "type", "coords", "line_count"}));
  EXPECT_EQ(mirn::testing::keys_of(with.lines_json()[0]),
            (std::vector<std::string>{"id", "region_id", "text", "coords"}));

  // TextRegion and TextBlock together: PAGE.
  EXPECT_EQ(parse("<alto><TextBlock/><TextRegion/></alto>").format_name(), "PAGE");
}

TEST(Layout, AltoRulesOnSmallFiles) {
  // One block with four lines tests how String, SP and HYP are joined, a text of blank content,
  // and which coordinate numbers are accepted.
  const LayoutResult r = parse(
      "<alto xmlns=\"http://www.loc.gov/standards/alto/ns-v4#\"><Layout><Page><PrintSpace>"
      "<TextBlock HPOS=\"1\" VPOS=\"2\" WIDTH=\"3\" HEIGHT=\"4\"><TextLine HPOS=\"10\" VPOS=\"20\" WIDTH=\"30\" "
      "HEIGHT=\"5\"><String CONTENT=\"Marco\"/><SP/><String CONTENT=\"Rossi\"/><HYP CONTENT=\"-\"/></TextLine>"
      "<TextLine ID=\"x\" HPOS=\"12.5\" VPOS=\"1\" WIDTH=\"1\" HEIGHT=\"1\"><String CONTENT=\" \"/></TextLine>"
      "<TextLine HPOS=\"-3\" VPOS=\"+4.00\" WIDTH=\"1e3\" HEIGHT=\"1\"/>"
      "<TextLine HPOS=\"9223372036854775807\" VPOS=\"0\" WIDTH=\"1\" HEIGHT=\"1\"/>"
      "</TextBlock></PrintSpace></Page></Layout></alto>");
  EXPECT_EQ(r.format_name(), "ALTO");
  ASSERT_EQ(r.regions.size(), 1u);
  EXPECT_EQ(r.regions[0].id, "r1");
  EXPECT_EQ(r.regions[0].type, "block");
  EXPECT_EQ(r.regions[0].coords, "1,2 4,2 4,6 1,6");
  // Only the first line has text: CONTENT " " reads as empty, and the last two lines have no
  // String.
  EXPECT_EQ(r.regions[0].line_count, 1);
  ASSERT_EQ(r.lines.size(), 4u);
  EXPECT_EQ(r.lines[0].id, "l1");
  // String contents are joined by one space. SP adds no second space, and the HYP piece is left
  // out.
  EXPECT_EQ(r.lines[0].text, "Marco Rossi");
  EXPECT_EQ(r.lines[0].coords, "10,20 40,20 40,25 10,25");
  EXPECT_EQ(r.lines[1].id, "x");
  EXPECT_EQ(r.lines[1].coords, std::nullopt);  // 12.5
  EXPECT_EQ(r.lines[2].id, "l3");
  EXPECT_EQ(r.lines[2].coords, std::nullopt);  // 1e3
  // HPOS + WIDTH passes the range of a signed 64-bit number, so no coordinates are given rather
  // than a wrapped value.
  EXPECT_EQ(r.lines[3].coords, std::nullopt);  // the sum passes 64 bits
  EXPECT_EQ(r.transcript, "Marco Rossi");
  // A leading sign, and a trailing '.' with no digits after it, are accepted as whole numbers: -3
  // + 2 = -1 and 4 + 1 = 5.
  EXPECT_EQ(parse("<x><TextBlock><TextLine HPOS=\"-3\" VPOS=\"+4.\" WIDTH=\"2\" HEIGHT=\"1\"/></TextBlock></x>")
                .lines[0]
                .coords,
            "-3,4 -1,4 -1,5 -3,5");
}

}  // namespace
}  // namespace mirn::htr
