// Helpers of the soil-water model's program-run tests: an environment
// variable set for the programs run while it lives, and the values of the
// binary double grids and stacks they write.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gridio/grid_formats.h"

namespace uzruns {

namespace fs = std::filesystem;

// The value before comes back at its end.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name)
    {
        if (const char* before = std::getenv(name)) before_ = before;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment()
    {
        if (before_) {
            setenv(name_, before_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    std::optional<std::string> before_;
};

// The values of a binary double grid or stack after its header.
inline std::vector<double> BinaryValues(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t header = BinaryHeaderBytes(BinaryPrecision::Double);
    if (bytes.size() < header) return {};
    std::vector<double> values((bytes.size() - header) / 8);
    DecodeValues(BinaryPrecision::Double, std::span<const unsigned char>(bytes.data() + header, values.size() * 8),
                 values);
    return values;
}

}  // namespace uzruns
