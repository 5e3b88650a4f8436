// The storage-content file (state file): one text file in which several
// modules keep a section each, so that a run can go on from where the one
// before ended. The rules every writer and reader of it shares:
//   - names: a relative name is read from the initial-state directory and
//     written to the output directory, so one name can mean two files;
//   - writers: the first module that writes at the end of a run creates (or
//     truncates) the file, every later one appends its section;
//   - readers find their section by its header line (a line that contains
//     the header); an older file may hold the section under an older header,
//     which the reader looks for from the start when the current one is
//     missing;
//   - values are plain text, one value or a row of values per line followed
//     by a label in parentheses that the readers skip.
// The sections' layouts belong to their modules.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace statefile {

// The path a state file is read from / written to: the directory in front
// of a name that does not begin with "/" or "~".
std::string ReadPath(const std::optional<std::string>& initialStateDirectory, const std::string& name);
std::string WritePath(const std::optional<std::string>& outputDirectory, const std::string& name);

// The open mode of a writer: append when a module before it wrote.
const char* WriteMode(bool append);

// Reads lines of `file` until one contains `header`; the file then stands
// after that line. A last line without line end counts as not found.
bool FindHeaderLine(std::FILE* file, std::string_view header);

// Which header FindSection found.
enum class SectionFound { Missing, Current, Older };
// FindHeaderLine for `current`; when it is missing, from the start again
// for `older`.
SectionFound FindSection(std::FILE* file, std::string_view current, std::string_view older);

// The position in `text` after the first line that contains `header`
// (the end of the text when that line has no line end); npos when none.
std::size_t AfterHeaderLine(std::string_view text, std::string_view header);

// Reads up to and including the next line end.
void SkipRestOfLine(std::FILE* file);

}  // namespace statefile
