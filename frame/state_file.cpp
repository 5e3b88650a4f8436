/*
 * Builds the paths of the state file and places a reader at its section. FindSection searches an
 * open file with FindHeaderLine, and AfterHeaderLine does the same search on text already in
 * memory. The stream functions move the file position, which is where the caller goes on reading.
 */
#include "frame/state_file.h"

#include "frame/string_helpers.h"

namespace statefile {

std::string ReadPath(const std::optional<std::string>& initialStateDirectory, const std::string& name)
{
    std::string path = name;
    PrependDirectory(initialStateDirectory, path);
    return path;
}

std::string WritePath(const std::optional<std::string>& outputDirectory, const std::string& name)
{
    std::string path = name;
    PrependDirectory(outputDirectory, path);
    return path;
}

const char* WriteMode(bool append) { return append ? "a" : "w"; }

bool FindHeaderLine(std::FILE* file, std::string_view header)
{
    std::string line;
    int c = 0;
    while ((c = std::fgetc(file)) != EOF) {
        if (c != '\n') {
            line.push_back(static_cast<char>(c));
            continue;
        }
        // The header may stand anywhere in the line, so one that is part of another header matches
        // that line too.
        if (line.find(header) != std::string::npos) return true;
        line.clear();
    }
    return false;
}

SectionFound FindSection(std::FILE* file, std::string_view current, std::string_view older)
{
    if (FindHeaderLine(file, current)) return SectionFound::Current;
    // The first search has read to the end; rewinding also clears the end-of-file mark.
    std::rewind(file);
    return FindHeaderLine(file, older) ? SectionFound::Older : SectionFound::Missing;
}

std::size_t AfterHeaderLine(std::string_view text, std::string_view header)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        if (text.substr(start, end - start).find(header) != std::string_view::npos) {
            // In "a\nb\nc" the header "b" gives position 4, the start of "c".
            return last ? text.size() : end + 1;
        }
        // After a last line without line end, this passes the text's size and ends the loop.
        start = end + 1;
    }
    return std::string_view::npos;
}

void SkipRestOfLine(std::FILE* file)
{
    int c = 0;
    while ((c = std::fgetc(file)) != EOF && c != '\n') {
    }
}

}  // namespace statefile
