/*
 * Passes the words after the program name to mirn::share::main and exits with its result.
 */
#include <string>
#include <vector>

#include "share/cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return mirn::share::main(args);
}
