// Holds two section names in square brackets, one string constant each.
const char* kOld = "[old_section]";
const char* kNew = "[my_section]";
