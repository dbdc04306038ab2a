// Small trees for tests of the tree graph and its retrieval.
#pragma once

#include <string>

#include "kg/graph.h"
#include "truth/gedcom.h"

namespace mirn::kg {

// One INDI record: a NAME line unless name is empty, and a BIRT with the
// date and place that are given.
inline std::string person(const std::string& xref, const std::string& name, const std::string& date = "",
                          const std::string& place = "") {
  std::string out = "0 " + xref + " INDI\n";
  if (!name.empty()) out += "1 NAME " + name + "\n";
  if (!date.empty() || !place.empty()) out += "1 BIRT\n";
  if (!date.empty()) out += "2 DATE " + date + "\n";
  if (!place.empty()) out += "2 PLAC " + place + "\n";
  return out;
}

inline KinGraph graph_of(const std::string& gedcom) { return build_graph_from_doc(truth::parse_gedcom(gedcom)); }

}  // namespace mirn::kg
