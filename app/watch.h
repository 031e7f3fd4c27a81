#pragma once
#include "app/command_line.h"
#include "core/settings.h"
#include "link/link.h"
#include "screen/text_screen.h"

namespace velda {

// `velda FILE [options] [offset] --watch`, on the port the command line claimed (it stays
// claimed, the simulated image locked, for the whole watch): the file is loaded as a load
// loads it, then watched, and every change of it is reloaded, sending only the bytes whose
// value differs from what this run last wrote. SIGUSR1 forces a full reload. Ctrl-C (SIGINT)
// while waiting ends the watch with 0; SIGINT during a load or reload, SIGTERM and SIGHUP end
// the program as they end a load (the terminal restored, 128 + the signal).
// progress paces the first load's figure on a terminal (empty: none).
int RunWatch(const CommandLineChoice& choice, Settings& settings, TextScreen& screen, Link& link,
             ProgressClock progress);

}  // namespace velda
