/*
 * Passes the words after the program name to command::run_program, along with
 * register_portal_antenati_parser, and exits with its result.
 */
#include <string>
#include <vector>

#include "common/command.h"
#include "portal_antenati/cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return mirn::command::run_program(mirn::portal::register_portal_antenati_parser, args);
}
