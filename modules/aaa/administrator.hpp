// The product's administrator account, "lumoradmin", compared byte for byte: it is never
// public, and it has a route of its own to the user file.
#pragma once

namespace movari {

constexpr const char *administrator = "lumoradmin";

}  // namespace movari
