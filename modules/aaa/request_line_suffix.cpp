// Where a request line's "$name" suffix is (see request_line_suffix.hpp).
#include "request_line_suffix.hpp"

std::optional<movari::request_line_suffix_split>
movari::split_request_line_suffix(std::string_view line)
{
    const std::size_t target_start = line.find(' ');
    if (target_start == std::string_view::npos) {
        return std::nullopt;
    }
    // Without a space after the target (a line without a protocol) there is no suffix.
    const std::size_t target_end = line.find(' ', target_start + 1);
    if (target_end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view target = line.substr(target_start + 1, target_end - target_start - 1);
    const std::string_view path = target.substr(0, target.find('?'));
    const std::size_t dollar = path.rfind('$');
    if (dollar == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t at = target_start + 1 + dollar;
    return request_line_suffix_split{line.substr(0, at), target.substr(0, dollar),
                                     line.substr(at + 1, target_end - at - 1),
                                     line.substr(target_end)};
}
