// Where a request line's "$name" suffix is: a rule on the text alone, so that it can be
// tested and fuzzed without a server.
#pragma once

#include <optional>
#include <string_view>

namespace movari {

// The parts of a request line "METHOD target PROTOCOL" whose target's path ends in "$name".
struct request_line_suffix_split {
    std::string_view before;  // the line up to the "$": method, space and shortened target
    std::string_view target;  // the shortened target
    std::string_view user;    // between the "$" and the space after the target
    std::string_view after;   // from that space to the end of the line
};

// The last "$" of the target's path (a "$" in the query string is the query's); none when
// the line has no target followed by a space (a line without a protocol).
std::optional<request_line_suffix_split> split_request_line_suffix(std::string_view line);

}  // namespace movari
