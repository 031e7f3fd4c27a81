#include "app/program.h"
#include "os/posix.h"

int main(int argc, char** argv) {
  // Before anything opens a file: a closed descriptor 1 would otherwise be the image, and the
  // program's messages would be written into the emulator. Without /dev/null nothing is safe
  // to open, and nothing can be said either.
  if (!velda::OpenMissingStandardDescriptors()) return 1;
  return velda::RunProgram(argc, argv);
}
