// Reads "[snow_model]" and writes "[snow_model_v2]"; "[not a section]" has a blank.
const char* kSection = "[snow_model]";
