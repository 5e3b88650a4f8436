// The family's own file: its parses are no offence.
double Parse() { return std::strtod(text, nullptr); }
