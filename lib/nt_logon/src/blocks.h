// Blocks as a platform hands them out: one malloc'd piece holding a record (or an
// array of them) followed by its texts, so that releasing it is a plain free.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

namespace nt_detail {

// Room for header_bytes of records and text_units of texts, zeroed; *texts points to where
// the texts go. NULL when memory runs out.
inline void *new_block(std::size_t header_bytes, std::size_t text_units, char16_t *&texts)
{
    static_assert(alignof(void *) % alignof(char16_t) == 0, "texts follow the records aligned");
    const std::size_t bytes = header_bytes + text_units * sizeof(char16_t);
    void *block = std::calloc(1, bytes > 0 ? bytes : 1);
    texts = block != nullptr
                ? reinterpret_cast<char16_t *>(static_cast<char *>(block) + header_bytes)
                : nullptr;
    return block;
}

// Copies text, terminated, to *texts and moves it on; returns where the copy is.
inline char16_t *put_text(char16_t *&texts, const std::u16string &text)
{
    char16_t *at = texts;
    std::memcpy(at, text.data(), text.size() * sizeof(char16_t));
    at[text.size()] = 0;
    texts += text.size() + 1;
    return at;
}

}  // namespace nt_detail
