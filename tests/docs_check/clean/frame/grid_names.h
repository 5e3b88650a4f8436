/*
 * Holds one module name as a compile-time string, without square brackets.
 */
#pragma once

namespace modulename {

inline constexpr const char* kMine = "my_module";

}  // namespace modulename
