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

// The answer of orvanvco64's Ctrl-C menu: the first word of the next line
// read as a base-10 integer with the usual prefix rule ("03" is 3, "2x" is
// 2, "x" is 0), the rest of the line discarded; the end of the input is 0.
// A word of any length is read whole.
long MenuNumber(std::istream& in);
