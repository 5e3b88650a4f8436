// A test's source: not a library's, so not checked, though it does not compile.
int Broken() { return undeclared_name; }
