// The lookup table of the cached account files: offsets of zero-terminated names in a text
// of their own, found by the hash of the name with ASCII letter case folded, so that one
// table answers both the exact lookup and the one that ignores case. Names of the same
// folded hash are met along a probe in the order they were entered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ascii_case.hpp"

namespace movari {

// FNV-1a over the bytes with A-Z folded to a-z, then mixed (MurmurHash3's finisher): the
// table takes a name's first slot from the high bits, which FNV-1a alone leaves nearly
// alike for names that differ only at the end ("user000001", "user000002", ...).
inline std::uint32_t folded_hash(const char *name, std::size_t length)
{
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < length; ++i) {
        hash = (hash ^ ascii_fold(static_cast<unsigned char>(name[i]))) * 16777619u;
    }
    hash ^= hash >> 16;
    hash *= 0x85ebca6bu;
    hash ^= hash >> 13;
    hash *= 0xc2b2ae35u;
    return hash ^ (hash >> 16);
}

struct folded_table {
    std::vector<std::uint32_t> slots;  // an offset plus one; 0 is a free slot

    // Room for count names with at least half the slots free (short probes for misses).
    void reserve(std::size_t count)
    {
        slots.assign(count * 2 + 1, 0);
    }

    std::size_t first_slot(std::uint32_t hash) const
    {
        return static_cast<std::size_t>((std::uint64_t{hash} * slots.size()) >> 32);
    }

    void insert(std::uint32_t hash, std::uint32_t offset)
    {
        std::size_t i = first_slot(hash);
        while (slots[i] != 0) {
            i = i + 1 == slots.size() ? 0 : i + 1;
        }
        slots[i] = offset + 1;
    }

    // Calls visit(offset) for each name entered whose folded hash may be hash, in the order
    // entered among those of equal name, until visit answers true; answers whether it did.
    template <typename Visit>
    bool probe(std::uint32_t hash, Visit &&visit) const
    {
        if (slots.empty()) {
            return false;
        }
        for (std::size_t i = first_slot(hash); slots[i] != 0;
             i = i + 1 == slots.size() ? 0 : i + 1) {
            if (visit(slots[i] - 1)) {
                return true;
            }
        }
        return false;
    }

    std::size_t bytes() const
    {
        return slots.capacity() * sizeof(std::uint32_t);
    }
};

}  // namespace movari
