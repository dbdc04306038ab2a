// The tests' stub HTTP server as a program, for benchmarks: serves the given
// routes on 127.0.0.1 at a free port, writes the port to a file and stops
// when its standard input closes.
// Usage: stub_server PORT_FILE TARGET BODY_FILE [TARGET BODY_FILE...]
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "common/testing/stub_server.h"

int main(int argc, char** argv) {
  if (argc < 4 || argc % 2 != 0) {
    std::cerr << "usage: stub_server PORT_FILE TARGET BODY_FILE [TARGET BODY_FILE...]\n";
    return 2;
  }
  mirn::testing::StubServer server;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::ifstream in(argv[i + 1], std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    server.route(argv[i], {.headers = {{"Content-Type", "application/json"}}, .body = body.str()});
  }
  std::ofstream(argv[1]) << server.port() << "\n";
  char c;
  while (::read(STDIN_FILENO, &c, 1) > 0) {
  }
  return 0;
}
