/* The public header as C code sees it: compiles as C99 and links against the library. */
#include "utf8_paths.h"

int c_api_composes(void);

int c_api_composes(void)
{
    char16_t out[4];
    char16_t composed = 0;
    return utf8_to_wide(out, "e\xCC\x81", 3) == 1 && out[0] == 0xE9 && out[1] == 0 &&
           compose_canonical(0x0301, 'e', 0, &composed) == 1 && composed == 0xE9;
}
