/*
 * Runs the fake program with orvanvzo64's application by passing topmodel as false.
 */
#include "tests/app/fake_app/fake_program.h"

int main(int argc, char** argv) { return FakeMain(argc, argv, false); }
