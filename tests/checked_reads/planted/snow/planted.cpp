// Planted offences of the checked-reads check; not built.
// A comment that names sscanf("%d") is no offence.
void Planted()
{
    std::sscanf(text, "%lf", &value);
    ReadValue("%d", count, "number of layers ");
    value = std::strtod(word.c_str(), nullptr);
    n = std::stoi(word);
    ReadTwoValues("%s%d", name, code, "statistics file ");
    std::snprintf(out, sizeof out, "%d layers", count);
    ReadValue("%s", name, "name ");
}
