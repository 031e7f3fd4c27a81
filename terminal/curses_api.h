#pragma once
// The curses and terminfo declarations, wide-character edition, for the sources of this folder
// only: the headers define macros with common names (move, clear, erase, OK), so no header of
// the project includes this one.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <term.h>
