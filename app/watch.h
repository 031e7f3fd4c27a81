#pragma once
#include <memory>

#include "app/command_line.h"
#include "core/parallel_port.h"
#include "core/settings.h"
#include "ports/port_table.h"
#include "screen/text_screen.h"

namespace velda {

// `velda FILE [options] [offset] --watch`, on port, the claim of LPT choice.port that the
// command line took (it stays claimed, the simulated image locked, for the whole watch): the
// file is loaded as a load loads it, then watched, and every change of it is reloaded, sending
// only the bytes whose value differs from what this run last wrote. A simulated image that was
// replaced or deleted meanwhile is claimed again from ports before the reload, and sent
// everything. SIGUSR1 forces a full reload. Ctrl-C (SIGINT) while waiting ends the watch with
// 0; SIGINT during a load or reload, SIGTERM and SIGHUP end the program as they end a load (the
// terminal restored, 128 + the signal). progress paces the first load's figure on a terminal
// (empty: none).
int RunWatch(const CommandLineChoice& choice, Settings& settings, TextScreen& screen,
             const PortTable& ports, std::unique_ptr<ParallelPort> port, ProgressClock progress);

}  // namespace velda
