/*
 * Hands the arguments to RunProgram and returns its result as exit status.
 */
#include "app/program.h"

int main(int argc, char** argv) { return velda::RunProgram(argc, argv); }
