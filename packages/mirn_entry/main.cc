/*
 * Passes the command-line words after the program name to mirn::cli::main and exits with its
 * result.
 */
#include <string>
#include <vector>

#include "mirn_cli/cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return mirn::cli::main(args);
}
