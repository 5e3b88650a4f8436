#pragma once

namespace gridname {

inline constexpr const char* kAlbedo = "albedo";  // one name of the header

}  // namespace gridname
