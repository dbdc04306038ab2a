// Recognition submit: one page image checked by the content-type gate,
// prepared, recognised (mock by default, the live stub when a key is set),
// optionally mapped onto a PAGE or ALTO layout, and landed as a CANDIDATE
// evidence packet in the project's inbox, where it waits for a human. The
// approved tree is never written.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/project.h"
#include "htr/client.h"
#include "htr/layout.h"
#include "htr/preprocess.h"

namespace mirn::htr {

inline constexpr std::string_view UNKNOWN_PERSON = "@UNKNOWN@";

struct PacketParts {
  std::vector<std::string> person_refs;  // empty: "@UNKNOWN@"
  std::optional<std::string> packet_id;  // in place of "ep_" + job id
  std::optional<PreprocessResult> preprocess;
  std::optional<LayoutResult> layout;
  std::string retrieved;  // local date, YYYY-MM-DD
};

// The packet object (not written). Its transcript is the layout's when a
// layout is given and its transcript is non-empty, else the recogniser's.
Json build_evidence_packet(const HTRJobResult& job, const std::filesystem::path& image_path, const PacketParts& parts);

// Writes inbox/evidence/<packet_id>.json as a new file: an existing packet is
// never replaced (AlreadyExistsError "evidence packet already exists: <id>").
// InvalidValueError "HTR packets must set merge=HUMAN_GATE_REQUIRED" or
// "... portal=htr"; NotFoundError "project not found: <id>".
std::filesystem::path write_evidence_packet(const Project& project, const Json& packet);

struct SubmitOptions {
  std::vector<std::string> person_refs;
  // The recogniser; else get_client() with credit_router.
  HTRClient* client = nullptr;
  std::shared_ptr<CreditRouter> credit_router;
  std::optional<std::filesystem::path> page_xml;
  bool preprocess = true;
};

struct SubmitResult {
  std::string job_id;
  std::string packet_id;
  std::string packet_path;
  std::string mode;
  std::string transcript;
  long long credits_charged = 0;
  std::optional<long long> credits_remaining;

  Json to_json() const;
};

// In order, stopping at the first failure (what earlier steps wrote stays):
// the image must exist, pass the gate, the project must exist; the image is
// prepared beside itself (<name>.prepped.png) and the recogniser reads the
// prepared copy; the layout is parsed; the packet is written. A packet id
// that is taken already draws a new job id.
SubmitResult submit_image(const Project& project, const std::filesystem::path& image_path,
                          const SubmitOptions& options = {});

}  // namespace mirn::htr
