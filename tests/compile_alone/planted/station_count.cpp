// Returns the fixed count 50 and needs no include to compile.
int StationCount() { return 50; }
