// The engine's own vocabularies that the desktop checks requests against
// before any engine starts. The contract tests compare them with the engine.
#pragma once

#include <array>
#include <string_view>

namespace mirn::desktop::vocabulary {

// The desktop refuses a value outside these lists before any engine starts. Each size must equal
// the number of words. Too few is a compile error, but too many leaves empty trailing entries, and
// contains would then accept "".
inline constexpr std::array<std::string_view, 3> kTiers = {"public_tree", "family_private", "identity_secret"};
inline constexpr std::array<std::string_view, 2> kShareModes = {"family", "public"};
inline constexpr std::array<std::string_view, 3> kPortals = {"fs", "antenati", "ancestry"};
inline constexpr std::array<std::string_view, 2> kPortalModes = {"cassette", "live"};
inline constexpr std::array<std::string_view, 2> kTintModes = {"mock", "live"};
inline constexpr std::array<std::string_view, 3> kPipelineStages = {"extract", "structure", "index"};

// The same size rule holds: eight entries, matched exactly and case-sensitively.
inline constexpr std::array<std::string_view, 8> kPathways = {
    "BIRTH_REG_ABROAD",  "JS_ADMIN_CONSULATE", "JS_ADMIN_COMUNE", "JS_JUDICIAL_1948",
    "JS_JUDICIAL_MINOR", "JS_JUDICIAL_LAW74",  "NAT_MARRIAGE",    "NAT_RESIDENCY",
};

// The same size rule holds: six regimes, matched exactly against the request's text.
inline constexpr std::array<std::string_view, 6> kAuthRegimes = {
    "none", "hague_apostille", "eu_2016_1191", "ciec_16_34", "consular_or_bilateral", "venue_fork",
};

// The current words, then the four older ones the engine still maps.
inline constexpr std::array<std::string_view, 15> kDocStatuses = {
    "identified",
    "requested",
    "received",
    "apostilled",
    "translated",
    "checklist_complete",
    "appointment_pending",
    "under_review",
    "recognized",
    "na",
    "skipped",
    "needed",
    "ordered",
    "filed",
    "submitted",
};

// Pairs a request argument with the engine switch that the argument turns on.
struct FactFlag {
  std::string_view key;          // the request's argument
  std::string_view engine_flag;  // the switch it turns on
};

// In the order the switches are appended. The switch names follow no single
// rule for digits: this table, checked against the engine, is the authority.
inline constexpr std::array<FactFlag, 44> kFactFlags = {{
    {"flagNatBeforeBirth", "--flag-nat-before-birth"},
    {"flagMinorIssue", "--flag-minor-issue"},
    {"flagMaternal1948", "--flag-maternal-1948"},
    {"flagLaw74Fail", "--flag-law74-fail"},
    {"flagNameMismatch", "--flag-name-mismatch"},
    {"flagPreferComune", "--flag-prefer-comune"},
    {"flagBipolarMinor", "--flag-bipolar-minor"},
    {"flagSafeHarbor", "--flag-safe-harbor"},
    {"flagLaw74Court", "--flag-law74-court"},
    {"flagMinorSezioni", "--flag-minor-sezioni"},
    {"flagApptImpossible", "--flag-appt-impossible"},
    {"flagRomeCentral", "--flag-rome-central"},
    {"flagNat2yrParentGp", "--flag-nat-2yr-parent-gp"},
    {"flagComuneAbis", "--flag-comune-abis"},
    {"flagBeneficioArt4", "--flag-beneficio-art4"},
    {"flagRiacquisto", "--flag-riacquisto"},
    {"flagConsularAbis", "--flag-consular-abis"},
    {"flagConsularCap", "--flag-consular-cap"},
    {"flagAuBirthPost1986", "--flag-au-birth-post-1986"},
    {"flagBrDigitalDocReject", "--flag-br-digital-doc-reject"},
    {"flagBrCrcNoInteiroTeor", "--flag-br-crc-no-inteiro-teor"},
    {"flagBrNameVariant", "--flag-br-name-variant"},
    {"flagArNatPost1974", "--flag-ar-nat-post-1974"},
    {"flagArCabaTwoPdf", "--flag-ar-caba-two-pdf"},
    {"flagDoLibroExtranjeria", "--flag-do-libro-extranjeria"},
    {"flagDoLibroTranscripcion", "--flag-do-libro-transcripcion"},
    {"flagDoActaUnicaMask", "--flag-do-acta-unica-mask"},
    {"flagVeActaNotDigitized", "--flag-ve-acta-not-digitized"},
    {"flagVeConsularDark", "--flag-ve-consular-dark"},
    {"flagVePubPaymentFirewall", "--flag-ve-pub-payment-firewall"},
    {"flagVeNameHispanicization", "--flag-ve-name-hispanicization"},
    {"flagChConv16", "--flag-ch-conv16"},
    {"flagChNatDecree", "--flag-ch-nat-decree"},
    {"flagFrCnf", "--flag-fr-cnf"},
    {"flagFrEu1191", "--flag-fr-eu-1191"},
    {"flagFrAlgeria1962", "--flag-fr-algeria-1962"},
    {"flagPeOnlineBlocked", "--flag-pe-online-blocked"},
    {"flagBeCopieNotExtrait", "--flag-be-copie-not-extrait"},
    {"flagBeEidWall", "--flag-be-eid-wall"},
    {"flagBeArt11ThirdGen", "--flag-be-art11-third-gen"},
    {"flagBeDual2008", "--flag-be-dual-2008"},
    {"flagMxSideaReject", "--flag-mx-sidea-reject"},
    {"flagArApostilleSeat", "--flag-ar-apostille-seat"},
    {"flagArBaPrenotamiSuspended", "--flag-ar-ba-prenotami-suspended"},
}};

// A linear scan with exact comparison. N is deduced, so any of the string_view lists fits, and
// being constexpr it also works in constant expressions. kFactFlags holds FactFlag entries and is
// not searched by this helper.
template <std::size_t N>
constexpr bool contains(const std::array<std::string_view, N>& words, std::string_view word) {
  for (const std::string_view w : words)
    if (w == word) return true;
  return false;
}

}  // namespace mirn::desktop::vocabulary
