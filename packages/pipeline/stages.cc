// The engine's own stage operations behind the runner's table of stages.
#include "docpipe/structure.h"
#include "docpipe/udf.h"
#include "pipeline/extract.h"
#include "pipeline/match.h"
#include "pipeline/runner.h"

namespace mirn::pipeline {

// Each entry forwards to one per-document operation keyed by the source's sha256 and, apart from
// check_digest, which returns nothing, hands back that operation's result as JSON.
const Stages& default_stages() {
  // A function-local static: it is built once on the first call, and every later caller gets the
  // same table for the rest of the program.
  static const Stages stages{
      .extract = [](const Project& project, const std::filesystem::path& source,
                    const std::string& sha256) { return extract_one(project, source, sha256).to_json(); },
      .structure = [](const Project& project,
                      const std::string& sha256) { return docpipe::structure_one(project, sha256).to_json(); },
      .index = [](const Project& project,
                  const std::string& sha256) { return docpipe::index_one(project, sha256).to_json(); },
      .match = [](const Project& project, const std::string& sha256) { return match_one(project, sha256).to_json(); },
      .check_digest = [](const std::string& sha256) { docpipe::check_source_digest(sha256); },
  };
  return stages;
}

}  // namespace mirn::pipeline
