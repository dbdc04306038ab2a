// Stand-ins for tokens that the strip's passes must leave alone. Stand-ins
// are made of a block of private-use characters that no strip pattern can
// match; the input's own characters from that block are escaped first, so
// the input can neither forge a stand-in nor keep one alive in the result.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mirn::strip {

class TokenShield {
 public:
  // The text with every character of the reserved block escaped.
  std::string escape(std::string_view text) const;
  // A stand-in for the token.
  std::string protect(std::string token);
  // Stand-ins replaced by their tokens and escapes undone; nothing of the
  // reserved block is left but the input's own characters.
  std::string restore(std::string_view text) const;

 private:
  std::vector<std::string> tokens_;
};

}  // namespace mirn::strip
