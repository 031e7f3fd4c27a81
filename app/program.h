#pragma once

namespace velda {

// The program: start-up, mode selection, and the exit code.
int RunProgram(int argc, char** argv);

}  // namespace velda
