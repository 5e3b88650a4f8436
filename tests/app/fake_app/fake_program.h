#pragma once

// The fake programs' entry (fake_program.cpp): orvanvco64's application
// when `topmodel`, orvanvzo64's otherwise.
int FakeMain(int argc, char** argv, bool topmodel);
