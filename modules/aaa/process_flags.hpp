// Process-wide switches that requests turn on and nothing turns off. They are only ever
// set to 1, so an atomic store and load are all the guarding they need.
#pragma once

namespace movari {

void enable_debug_mode() noexcept;
bool debug_mode_enabled() noexcept;

}  // namespace movari
