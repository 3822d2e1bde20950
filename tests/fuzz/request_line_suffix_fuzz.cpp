// libFuzzer target for the request line's "$name" suffix. The input is the request line.
// Oracle: the rule restated over byte positions (the target is between the first space and
// the next; no suffix without a space after the target; the last "$" before the target's
// first "?"; the name runs to the space), and the line put back together from the parts is
// the line without "$name".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "request_line_suffix.hpp"

namespace {

constexpr std::size_t none = static_cast<std::size_t>(-1);

std::size_t first(std::string_view text, char c, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to; ++i) {
        if (text[i] == c) {
            return i;
        }
    }
    return none;
}

struct expected_split {
    std::size_t dollar;  // position in the line
    std::size_t space;   // the space after the target
};

std::optional<expected_split> reference_split(std::string_view line)
{
    const std::size_t target_start = first(line, ' ', 0, line.size());
    if (target_start == none) {
        return std::nullopt;
    }
    const std::size_t space = first(line, ' ', target_start + 1, line.size());
    if (space == none) {
        return std::nullopt;
    }
    std::size_t path_end = first(line, '?', target_start + 1, space);
    if (path_end == none) {
        path_end = space;
    }
    for (std::size_t i = path_end; i > target_start + 1; --i) {
        if (line[i - 1] == '$') {
            return expected_split{i - 1, space};
        }
    }
    return std::nullopt;
}

bool same_view(std::string_view a, std::string_view b)
{
    return a.data() == b.data() && a.size() == b.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view line(reinterpret_cast<const char *>(data), size);
    const auto split = movari::split_request_line_suffix(line);
    const auto expected = reference_split(line);
    fuzz::check(split.has_value() == expected.has_value(),
                "a suffix exactly when the target's path has a $");
    if (!split) {
        return 0;
    }
    const std::size_t target_start = line.find(' ') + 1;
    fuzz::check(same_view(split->before, line.substr(0, expected->dollar)),
                "before: the line up to the $");
    fuzz::check(
        same_view(split->target, line.substr(target_start, expected->dollar - target_start)),
        "target: the target up to the $");
    fuzz::check(same_view(split->user, line.substr(expected->dollar + 1,
                                                   expected->space - expected->dollar - 1)),
                "user: from the $ to the space after the target");
    fuzz::check(same_view(split->after, line.substr(expected->space)),
                "after: from that space to the end");

    std::string without_suffix(line);
    without_suffix.erase(expected->dollar, expected->space - expected->dollar);
    fuzz::check(std::string(split->before) + std::string(split->after) == without_suffix,
                "before and after make the line without $name");
    fuzz::check(split->user.find(' ') == std::string_view::npos, "the name holds no space");
    return 0;
}
