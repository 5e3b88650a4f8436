// Holds one section name, square brackets included, in a string constant.
const char* kSection = "[my_section]";
