// MenuInput: one answer to a console menu (the Ctrl-C menu of the time-step
// loop and the menu shown while waiting for a synchronisation file).
//
// Skips blanks and line ends, takes one character and discards the rest of
// its line, so that every menu reads its own line: "03" answers 0, and the
// "3" does not answer the next menu without it being asked. The answer is
// the character's value as a decimal digit; a character that is no digit,
// and the end of the input, give 0. Waits for the input.
#pragma once

#include <istream>

int MenuInput(std::istream& in);
