#include <gtest/gtest.h>

#include <string>

#include "common/testing/harness.h"

namespace mirn::citizenship {
namespace {

using mirn::testing::run_mirn;
using mirn::testing::RunResult;

const char* const kPathwaysText =
    "BIRTH_REG_ABROAD          birth           Register foreign birth of child of recognized Italian\n"
    "JS_ADMIN_CONSULATE        admin           Jure sanguinis \u2014 administrative (consulate)\n"
    "JS_ADMIN_COMUNE           admin           Jure sanguinis \u2014 administrative (comune residency)\n"
    "JS_JUDICIAL_1948          judicial        Jure sanguinis \u2014 judicial (1948 / maternal)\n"
    "JS_JUDICIAL_MINOR         judicial        Jure sanguinis \u2014 judicial (Minor Issue)\n"
    "JS_JUDICIAL_LAW74         judicial        Jure sanguinis \u2014 judicial (Law 74/2025 / pre-2025 safe-harbor)\n"
    "NAT_MARRIAGE              naturalization  Naturalization by marriage (Art. 5 Law 91/1992)\n"
    "NAT_RESIDENCY             naturalization  Naturalization by residency (Art. 9 Law 91/1992)\n";

const char* const kPathwaysJson = R"json([
  {
    "id": "BIRTH_REG_ABROAD",
    "title": "Register foreign birth of child of recognized Italian",
    "venue": "Consulate vital statistics / AIRE",
    "kind": "birth",
    "aka": "JS_BENEFICIO_MINORE",
    "note": "beneficio di legge framing (Law 74/2025 era) \u2014 [NEEDS VERIFICATION]"
  },
  {
    "id": "JS_ADMIN_CONSULATE",
    "title": "Jure sanguinis \u2014 administrative (consulate)",
    "venue": "Italian consulate + Prenot@Mi",
    "kind": "admin",
    "aka": "",
    "note": ""
  },
  {
    "id": "JS_ADMIN_COMUNE",
    "title": "Jure sanguinis \u2014 administrative (comune residency)",
    "venue": "Italian comune after real residency",
    "kind": "admin",
    "aka": "",
    "note": "Requires real residency \u2014 tourist stay is not a path"
  },
  {
    "id": "JS_JUDICIAL_1948",
    "title": "Jure sanguinis \u2014 judicial (1948 / maternal)",
    "venue": "Italian tribunale",
    "kind": "judicial",
    "aka": "",
    "note": ""
  },
  {
    "id": "JS_JUDICIAL_MINOR",
    "title": "Jure sanguinis \u2014 judicial (Minor Issue)",
    "venue": "Italian tribunale",
    "kind": "judicial",
    "aka": "",
    "note": "SS.UU. 24045/2026: Art. 7 protects birth bipolidi; Circ. 43347 admin lag may remain \u2014 soft research only"
  },
  {
    "id": "JS_JUDICIAL_LAW74",
    "title": "Jure sanguinis \u2014 judicial (Law 74/2025 / pre-2025 safe-harbor)",
    "venue": "Italian tribunale",
    "kind": "judicial",
    "aka": "JS_JUDICIAL_PRE_2025_SAFE",
    "note": "Safe-harbor / clear-intent litigation is unsettled \u2014 soft-flag only"
  },
  {
    "id": "NAT_MARRIAGE",
    "title": "Naturalization by marriage (Art. 5 Law 91/1992)",
    "venue": "Prefettura / consulate / Portale Servizi",
    "kind": "naturalization",
    "aka": "JM_MARRIAGE_ART5",
    "note": ""
  },
  {
    "id": "NAT_RESIDENCY",
    "title": "Naturalization by residency (Art. 9 Law 91/1992)",
    "venue": "Prefettura",
    "kind": "naturalization",
    "aka": "NAT_RESIDENCY_ART9",
    "note": ""
  }
]
)json";

const char* const kRegimesTable =
    "none                      No foreign authentication                     \u2014\n"
    "hague_apostille           Hague apostille                               HAGUE_APOSTILLE\n"
    "eu_2016_1191              EU Reg. 2016/1191 multilingual standard form  DOC_EU_2016_1191_ANNEX\n"
    "ciec_16_34                CIEC plurilingual civil-status extract        DOC_CIEC_CONV16_EXTRACT\n"
    "consular_or_bilateral     Consular legalization / bilateral exemption   DOC_CONSULAR_LEGALIZATION\n"
    "venue_fork                Resolve at plan time                          \u2014\n"
    "Research labels only \u2014 an authentication regime is never an eligibility claim.\n";

const char* const kFirstRegimeJson = R"json([
  {
    "id": "none",
    "label": "No foreign authentication",
    "instrument": "",
    "detail": "Italian-issued act or research-only artefact: nothing to apostille, legalize or order on a plurilingual form.",
    "instrument_doc_id": null,
    "requires_apostille": false,
    "legal_advice": false
  },
  {
    "id": "hague_apostille",
)json";

bool is_ascii(const std::string& text) {
  for (unsigned char c : text) {
    if (c > 127) return false;
  }
  return true;
}

TEST(CitizenshipCommands, PathwaysAsTextAndJson) {
  RunResult r = run_mirn({"citizenship", "pathways"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kPathwaysText);
  EXPECT_EQ(r.err, "");

  for (const char* json : {"--json", "--js"}) {
    r = run_mirn({"citizenship", "pathways", json});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kPathwaysJson);
    EXPECT_EQ(r.err, "");
  }
}

TEST(CitizenshipCommands, AuthRegimesPrintJsonAndATableForPeople) {
  const RunResult text = run_mirn({"citizenship", "auth-regimes"});
  EXPECT_EQ(text.status, 0);
  EXPECT_TRUE(text.out.starts_with(kFirstRegimeJson)) << text.out;
  EXPECT_TRUE(text.out.ends_with("\n  }\n]\n"));
  EXPECT_TRUE(is_ascii(text.out));
  EXPECT_NE(text.out.find("translation \\u2014 never"), std::string::npos);
  EXPECT_EQ(text.err, kRegimesTable);

  const RunResult json = run_mirn({"citizenship", "auth-regimes", "--json"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out, text.out);
  EXPECT_EQ(json.err, "");
}

TEST(CitizenshipCommands, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string err_line;
  };
  const Case cases[] = {
      {{"citizenship"}, "mirn citizenship: error: the following arguments are required: citizenship_cmd"},
      {{"citizenship", "pathway"}, "mirn citizenship: error: argument citizenship_cmd: invalid choice: 'pathway'"},
      {{"citizenship", "auth-regimes", "--jsonx"}, "mirn: error: unrecognized arguments: --jsonx"},
  };
  for (const Case& c : cases) {
    const RunResult r = run_mirn(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.err_line), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace mirn::citizenship
