// errno for a failed Windows file call, as the C runtime reports it.
#pragma once

namespace utf8_paths_detail {

int errno_from_windows_error(unsigned long error);

}  // namespace utf8_paths_detail
