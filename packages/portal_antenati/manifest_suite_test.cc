// Manifests of other publishers (the manifesto.js test fixtures, fetched by
// scripts/install-deps): each gives its first canvas image or the message of
// the step where the read path ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/errors.h"
#include "common/fs.h"
#include "portal_antenati/antenati.h"

namespace mirn::portal {
namespace {

// One fixture file and what reading its first canvas image should yield.
struct Expected {
  // A name inside the fixtures folder; the count check in the test requires one row for each .json
  // file there.
  const char* file;
  // An image value is compared verbatim, so a value that is not a URL, or one with spaces in it,
  // is expected exactly as the manifest holds it; the "!" is only a marker in this table, put in
  // front of the caught message before comparing.
  const char* image;  // "!" + message for a failure, "!invalid" for no JSON
};

// Many rows share one message because the read path stops at its first missing step: a manifest
// without a "sequences" array never reaches canvases or images, so only the first failing step is
// named.
constexpr Expected kExpected[] = {
    {"4.json", "http://iiif.io/api/presentation/2.1/example/fixtures/resources/page1-full.png"},
    {"RHUL.json", "!IIIF manifest missing sequences"},
    {"YaleCanterburyTalesV3ProviderNoLogo.json", "!IIIF manifest missing sequences"},
    {"aarau.json", "http://www.e-codices.unifr.ch/loris/kba/kba-0003/kba-0003_e001.jp2/full/full/0/default.jpg"},
    {"annotation-dimensions.json", "!IIIF manifest missing sequences"},
    {"anzacbulletin.json", "http://api.bl.uk/image/iiif/ark:/81055/vdc_100022545676.0x000001/full/full/0/default.jpg"},
    {"attribution-without-label.json",
     "https://api.digitale-sammlungen.de/iiif/image/v2/bsb10502296_00009/full/full/0/default.jpg"},
    {"audio.json", "!IIIF manifest missing sequences"},
    {"auth-all-acceptterms-with-svc-and-thumbs.json",
     "http://wellcomelibrary.org/iiif-img/b20234661-0/a90e702e-139f-4db6-9920-8f05048b103d/full/!800,800/0/"
     "default.jpg"},
    {"auth-all-acceptterms.json",
     "http://wellcomelibrary.org/iiif-img/b20234661-0/a90e702e-139f-4db6-9920-8f05048b103d/full/!800,800/0/"
     "default.jpg"},
    {"auth-all-caslogin-with-svc-and-thumbs.json",
     "http://wellcomelibrary.org/iiif-img/b19891787-0/9067cb3f-cb81-460a-bf86-afb13858d585/full/!800,800/0/"
     "default.jpg"},
    {"auth-all-caslogin.json",
     "http://wellcomelibrary.org/iiif-img/b19891787-0/9067cb3f-cb81-460a-bf86-afb13858d585/full/!800,800/0/"
     "default.jpg"},
    {"auth-all-clickthrough.json",
     "http://wellcomelibrary.org/iiif-img/b19831213-0/d49a76cf-80bd-4ea9-ac6c-45ddcd5edbec/full/!800,800/0/"
     "default.jpg"},
    {"auth-both-reqreg-forms.json",
     "http://wellcomelibrary.org/iiif-img/b19831213-0/d49a76cf-80bd-4ea9-ac6c-45ddcd5edbec/full/!800,800/0/"
     "default.jpg"},
    {"auth-clickthrough-and-cas.json",
     "http://wellcomelibrary.org/iiif-img/b19831213-0/c81ccef1-c700-443e-97b4-35935c63b82f/full/!800,800/0/"
     "default.jpg"},
    {"auth-clinical.json",
     "http://wellcomelibrary.org/iiif-img/b11607798-0/71b3f604-b2d0-4d62-ac48-1d961c44b66f/full/!800,800/0/"
     "default.jpg"},
    {"auth-iiif-open-and-degraded.json",
     "http://wellcomelibrary.org/iiif-img/b18035978-0/bc556d06-16f6-4525-b38c-e7203a9188c9/full/!800,800/0/"
     "default.jpg"},
    {"auth-iiif-singledegraded.json",
     "http://wellcomelibrary.org/iiif-img/b11599820-0/3cab2dd3-c56c-4d7e-b6e7-42cc053be2d0/full/!800,800/0/"
     "default.jpg"},
    {"auth-megamix.json",
     "http://wellcomelibrary.org/iiif-img/b18035978-0/b3ec346f-71bf-4bb1-a7f1-1cad996fa0d4/full/!800,800/0/"
     "default.jpg"},
    {"auth-open-and-clickthrough-and-cas.json",
     "http://wellcomelibrary.org/iiif-img/b18035978-0/b3ec346f-71bf-4bb1-a7f1-1cad996fa0d4/full/!800,800/0/"
     "default.jpg"},
    {"auth-open-and-clickthrough.json",
     "http://wellcomelibrary.org/iiif-img/b18035978-0/b3ec346f-71bf-4bb1-a7f1-1cad996fa0d4/full/!800,800/0/"
     "default.jpg"},
    {"auth-restricted-test.json",
     "http://wellcomelibrary.org/iiif-img/b20049067-0/791e3c48-fb52-4f96-88e9-a34c4a68a4a4/full/!800,800/0/"
     "default.jpg"},
    {"biocrats.json",
     "http://wellcomelibrary.org/iiif-img/b18035978-0/b3ec346f-71bf-4bb1-a7f1-1cad996fa0d4/full/!800,800/0/"
     "default.jpg"},
    {"book-of-remembrance.json", "http://dams.llgc.org.uk/iiif/2.0/4642022/res/4642023.jpg"},
    {"canvas-metadata.json", "https://iiif.riksarkivet.se/arkis!C0000263_00001/full/full/0/default.jpg"},
    {"cardiganshire.json", "http://dams.llgc.org.uk/iiif/2.0/4389767/res/4389768.jpg"},
    {"cats.json", "!IIIF manifest missing sequences"},
    {"chemistdruggist.json", "!IIIF manifest missing sequences"},
    {"choice.json", "!IIIF manifest missing sequences"},
    {"collection-with-thumbnail.json", "!IIIF manifest missing sequences"},
    {"correspondance.json",
     "http://wellcomelibrary.org/iiif-img/b1818893x-0/e100fbe3-5f1c-49b7-a6ce-7bf82be23c1e/full/!800,800/0/"
     "default.jpg"},
    {"deephierarchymiddle.json", "!IIIF manifest missing sequences"},
    {"deephierarchytop.json", "!IIIF manifest missing sequences"},
    {"default-label.json", "!IIIF manifest missing sequences"},
    {"empty-collection.json", "!IIIF manifest missing sequences"},
    {"get-resource.json", "50b5e49b-ade7-4278-8265-4f72081f26a5"},
    {"herbal.json",
     "http://wellcomelibrary.org/iiif-img/b19646045-0/f5137a50-1159-4742-8932-bc53a8d633c0/full/!1024,1024/0/"
     "default.jpg"},
    {"horriblemurders.json",
     "http://v8l-webtest1.bl.uk:89/IIIFImageService/v2/ark:/81055/vdc_000000028400.0x000001/full/full/0/default.jpg"},
    {"illustrationsofchina.json", "http://beta.wdl.org/media/iiif/3083,1,1/full/!1024,1024/0/default.jpg"},
    {"logo.json", "!IIIF manifest missing sequences"},
    {"loose-ends.json", "!IIIF manifest missing sequences"},
    {"lunchroom-manners.json", "!IIIF manifest missing canvas images"},
    {"manifest-with-thumbnail.json", "!IIIF manifest missing sequences"},
    {"max-width-image-api-3.json", "!IIIF manifest missing sequences"},
    {"members-collection.json", "!IIIF manifest missing sequences"},
    {"members-ranges.json",
     "https://libimages1.princeton.edu/loris/plum/n8%2F70%2Fzr%2F07%2F7-intermediate_file.jp2/full/!600,600/0/"
     "default.jpg"},
    {"members.json", "!IIIF manifest missing sequences"},
    {"multi-value-range-metadata.json", "!IIIF manifest missing sequences"},
    {"nested-bottom.json", "!IIIF manifest missing sequences"},
    {"nested-middle.json", "!IIIF manifest missing sequences"},
    {"nested-top.json", "!IIIF manifest missing sequences"},
    {"nga-highlights.json",
     "https://media.nga.gov/iiif/public/objects/1/0/6/3/8/2/106382-primary-0-nativeres.ptif/full/full/0/default.jpg"},
    {"plato.json", "http://iiif.archivelab.org//platowithenglish04platuoft$1/full/full/0/default.jpg"},
    {"potterselectric.json", "!invalid"},
    {"pres3-3d.json", "!IIIF manifest missing canvas images"},
    {"pres3-annotations-embedded.json", "!IIIF manifest missing sequences"},
    {"pres3-av-basic.json", "!IIIF manifest missing canvas images"},
    {"pres3-collection.json", "!IIIF manifest missing sequences"},
    {"pres3-collection2.json", "!IIIF manifest missing sequences"},
    {"pres3-collection3.json", "!IIIF manifest missing sequences"},
    {"pres3-collection4.json", "!IIIF manifest missing sequences"},
    {"pres3-pdf.json", "!IIIF manifest missing canvas images"},
    {"pres3.json", "!IIIF manifest missing sequences"},
    {"presentation2-paging.json", "https://iiif.archivelab.org/iiif/principleofrelat00eins$1/full/full/0/default.jpg"},
    {"presentation3-paging.json", "!IIIF manifest missing sequences"},
    {"propertyvalues.json", "!IIIF manifest missing sequences"},
    {"pseudoalbert.json",
     "http://wellcomelibrary.org/iiif-img/b19684538-0/f5b90e5e-d4f1-48bb-b023-cfdb19ccaa7f/full/!800,800/0/"
     "default.jpg"},
    {"qatar-right-to-left.json",
     "http://images.qdl.qa/iiif/images/81055/vdc_100000004987.0x000001/Add MS 7475_0001.jp2"},
    {"required-statement.json", "!IIIF manifest missing sequences"},
    {"riksarkivetscblarge.json", "http://localhost:58982/arkis!B0002305_00001/full/full/0/default.jpg"},
    {"riksmuseum-image-api-v3-thumbnails.json", "!IIIF manifest missing sequences"},
    {"scroll.json", "http://scale.ydc2.yale.edu/iiif/630f3bf4-13dc-43dc-907f-4d4906bc6e5f/full/full/0/native.jpg"},
    {"sctagracilis.json", "http://scta.info/iiif/lon/res/L11v.jpg"},
    {"storyofwellcome.json", "http://wellcomelibrary.org/iiif/ixif-message-0/res/placeholder"},
    {"tankeryshouse.json", "http://dams.llgc.org.uk/iiif/2.0/1123257/res/1123257.jpg"},
    {"translations.json", "http://images.qdl.qa/iiif/images/81055/vdc_100000004987.0x000001/Add MS 7475_0001.jp2"},
    {"wellcomeapocalypse.json",
     "http://wellcomelibrary.org/iiif-img/b19684915-0/46c7b4f1-019a-4983-823b-95c457dac437/full/!800,800/0/"
     "default.jpg"},
    {"wellcomecollection-firstmanifest.json",
     "http://wellcomelibrary.org/iiif-img/b19974760-0/5fa3ec03-6a06-4676-9ac8-cd00e9da14ed/full/!800,800/0/"
     "default.jpg"},
    {"witnesstopeter.json", "http://scta.info/iiif/pp-sorb/res/S2r.jpg"},
    {"wunder.json",
     "http://wellcomelibrary.org/iiif-img/b18035723-0/ff2085d5-a9c7-412e-9dbe-dda87712228d/full/!800,800/0/"
     "default.jpg"},
};

// Each fixture either yields an image id equal to its row or throws InvalidValueError with the
// row's message; the row count must also match the .json files found.
TEST(ManifestoSuite, EveryFixtureGivesItsImageOrItsMessage) {
  // MIRN_CACHE_TESTDATA is a build-time path; the fixtures live below it once fetched.
  const std::filesystem::path dir = std::filesystem::path(MIRN_CACHE_TESTDATA) / "manifesto/package/test/fixtures";
  // ASSERT ends the test here, since without the folder every row would fail.
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << "missing " << dir << " (run scripts/install-deps)";
  std::size_t files = 0;
  // The bool from the extension comparison adds 0 or 1, so only files ending in ".json" are
  // counted and anything else in the folder is ignored.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) files += entry.path().extension() == ".json";
  // EXPECT rather than ASSERT, so a count mismatch still lets every listed row be checked and
  // reported.
  EXPECT_EQ(files, std::size(kExpected));
  for (const Expected& e : kExpected) {
    const std::filesystem::path path = dir / e.file;
    // A row naming a missing file stops the whole test at that row.
    ASSERT_TRUE(std::filesystem::is_regular_file(path)) << "missing " << path;
    const std::string want = e.image;
    try {
      // Loading reads and parses the file; manifest_image_id then walks sequences, canvases,
      // images and resource, and either step may throw InvalidValueError.
      const std::string got = manifest_image_id(load_synthetic_manifest(fs::Env::posix(), path));
      // A row expecting a failure begins with "!", so if the read unexpectedly succeeds the
      // comparison here fails.
      EXPECT_EQ(got, want) << e.file;
    } catch (const InvalidValueError& error) {
      // For JSON that does not parse, only the "<path>: " start of the message is pinned, not the
      // parser's wording after it.
      if (want == "!invalid") {
        EXPECT_TRUE(std::string(error.what()).starts_with(path.string() + ": ")) << e.file << ": " << error.what();
      } else {
        // Every other failure must match the row's message exactly; an exception of another type
        // is not caught and fails the test.
        EXPECT_EQ("!" + std::string(error.what()), want) << e.file;
      }
    }
  }
}

// Small inline manifests that stop at each step of the read path in turn, plus one that gets
// through.
TEST(ManifestReadPath, TheProjectsOwnManifestsReachEveryStep) {
  struct Case {
    const char* manifest;
    const char* result;
  };
  // In order: "sequences" not an array, an empty "canvases", "images" not an array, a string
  // "resource", a non-string "@id", and finally an image read through "id" instead of "@id".
  const Case cases[] = {
      {R"({"sequences": {}})", "!IIIF manifest missing sequences"},
      {R"({"sequences": [{"canvases": []}]})", "!IIIF manifest missing canvases"},
      {R"({"sequences": [{"canvases": [{"images": "x"}]}]})", "!IIIF manifest missing canvas images"},
      {R"({"sequences": [{"canvases": [{"images": [{"resource": "u"}]}]}]})", "!IIIF manifest missing image @id"},
      {R"({"sequences": [{"canvases": [{"images": [{"resource": {"@id": 5}}]}]}]})",
       "!IIIF manifest missing image @id"},
      {R"({"sequences": [{"canvases": [{"images": [{"resource": {"id": "https://example.org/a.png"}}]}]}]})",
       "https://example.org/a.png"},
  };
  for (const Case& c : cases) {
    const std::string want = c.result;
    try {
      // Parsed straight from text with no file, so failures carry the bare message with no path in
      // front.
      EXPECT_EQ(manifest_image_id(Json::parse(c.manifest)), want) << c.manifest;
    } catch (const InvalidValueError& e) {
      EXPECT_EQ("!" + std::string(e.what()), want) << c.manifest;
    }
  }
  // manifest_id reads the "id" key.
  EXPECT_EQ(manifest_id(Json::parse(R"({"id": "https://example.org/m"})")), "https://example.org/m");
  EXPECT_EQ(manifest_id(Json::object()), "synthetic://antenati");
}

}  // namespace
}  // namespace mirn::portal
