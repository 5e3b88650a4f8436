// orvanvzo64: the full soil-physics model.
#include "app/program_entry.h"

int main(int argc, char** argv) { return OrvanMain(argc, argv); }
