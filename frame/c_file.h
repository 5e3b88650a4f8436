// CFile: the one owner of a C FILE. Every file written or read through
// <cstdio> is held by one, so that an error that leaves the scope (a thrown
// ModelError) still closes it; the normal path closes it with CloseCFile to
// learn whether the close worked.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

struct CFileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using CFile = std::unique_ptr<std::FILE, CFileCloser>;

// Opens `path` with the fopen `mode`; empty when it cannot be opened.
inline CFile OpenCFile(const std::string& path, const char* mode)
{
    return CFile(std::fopen(path.c_str(), mode));
}

// Closes the file and empties the owner; false when fclose fails. An empty
// owner closes successfully.
inline bool CloseCFile(CFile& file) noexcept
{
    std::FILE* raw = file.release();
    return raw == nullptr || std::fclose(raw) == 0;
}

// Whether `path` can be opened for writing, without changing a byte of a
// file that exists (a missing one is created empty): an output created only
// once the run's files were checked (frame/run_file_registry.h) still fails
// at the start-up when its folder is missing or it cannot be written.
inline bool CanWrite(const std::string& path)
{
    CFile file = OpenCFile(path, "a");
    return file != nullptr && CloseCFile(file);
}
