// Build step: stamps the checksum trailer that the program verifies at start.
#include <cstdio>
#include <string>

#include "os/self_check.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velda_stamp EXECUTABLE\n");
    return 2;
  }
  std::string reason;
  if (!velda::StampExecutable(argv[1], reason)) {
    std::fprintf(stderr, "velda_stamp: %s\n", reason.c_str());
    return 1;
  }
  return 0;
}
