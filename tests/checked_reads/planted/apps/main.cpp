// A folder the check does not read.
int main() { return std::atoi("0"); }
