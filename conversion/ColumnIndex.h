#pragma once
// Finds the columns of a (record type, identifier) pair in one probe instead
// of a walk over every column: a flat hash table whose entries keep their
// columns in the order they were added.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qalvo {

class ColumnIndex {
    static constexpr uint32_t kEmpty = UINT32_MAX;
    struct Slot {
        uint64_t identifier = 0;
        uint32_t list = kEmpty;
        uint8_t type = 0;
    };

    static uint64_t hash(uint8_t type, uint64_t identifier)
    {
        uint64_t x = identifier ^ (uint64_t(type) << 56) ^ 0x9E3779B97F4A7C15ull;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        return x ^ (x >> 31);
    }
    // The slot of the pair, or the empty slot where it would go.
    static size_t probe(const std::vector<Slot>& slots, uint8_t type, uint64_t identifier)
    {
        const size_t mask = slots.size() - 1;
        for (size_t i = size_t(hash(type, identifier)) & mask;; i = (i + 1) & mask) {
            const Slot& s = slots[i];
            if (s.list == kEmpty || (s.identifier == identifier && s.type == type))
                return i;
        }
    }

public:
    ColumnIndex() { clear(); }

    void clear()
    {
        slots_.assign(16, Slot());
        lists_.clear();
    }
    void add(uint8_t type, uint64_t identifier, uint32_t column)
    {
        if ((lists_.size() + 1) * 2 > slots_.size())
            grow();
        Slot& s = slots_[probe(slots_, type, identifier)];
        if (s.list == kEmpty) {
            s.type = type;
            s.identifier = identifier;
            s.list = uint32_t(lists_.size());
            lists_.emplace_back();
        }
        lists_[s.list].push_back(column);
    }
    // The columns added for the pair, in the order added; null when none.
    const std::vector<uint32_t>* find(uint8_t type, uint64_t identifier) const
    {
        const Slot& s = slots_[probe(slots_, type, identifier)];
        return s.list == kEmpty || lists_[s.list].empty() ? nullptr : &lists_[s.list];
    }
    // Forgets the columns of the pair.
    void erase(uint8_t type, uint64_t identifier)
    {
        const Slot& s = slots_[probe(slots_, type, identifier)];
        if (s.list != kEmpty)
            lists_[s.list].clear();
    }

private:
    void grow()
    {
        std::vector<Slot> bigger(slots_.size() * 2);
        for (const Slot& s : slots_)
            if (s.list != kEmpty)
                bigger[probe(bigger, s.type, s.identifier)] = s;
        slots_.swap(bigger);
    }

    std::vector<Slot> slots_;  // a power of two, at most half full
    std::vector<std::vector<uint32_t>> lists_;
};

// The 11-bit CAN frame types (0xE0, 0xE2, 0xE4, buses 1 to 3), which most
// records of a recording are: the indexes below look them up in a table by
// identifier, without hashing.
inline bool isStandardFrame(uint8_t type)
{
    return type == 0xE0 || type == 0xE2 || type == 0xE4;
}
inline size_t standardSlot(uint8_t type, uint64_t identifier)
{
    return size_t(type - 0xE0) / 2 * 2048 + size_t(identifier);
}

// The columns that take a record, by its type and identifier: a ColumnIndex
// with a direct table for 11-bit frames.
class RecordColumns {
public:
    RecordColumns() : direct_(3 * 2048, 0) {}

    void add(uint8_t type, uint64_t identifier, uint32_t column)
    {
        if (!isStandardFrame(type) || identifier > 0x7FF) {
            others_.add(type, identifier, column);
            return;
        }
        uint32_t& list = direct_[standardSlot(type, identifier)];
        if (list == 0) {
            lists_.emplace_back();
            list = uint32_t(lists_.size());
        }
        lists_[list - 1].push_back(column);
    }
    // The columns added for the pair, in the order added; null when none.
    // Valid until the next add.
    const std::vector<uint32_t>* find(uint8_t type, uint64_t identifier) const
    {
        if (isStandardFrame(type) && identifier <= 0x7FF) {
            const uint32_t list = direct_[standardSlot(type, identifier)];
            return list == 0 ? nullptr : &lists_[list - 1];
        }
        return others_.find(type, identifier);
    }

private:
    std::vector<uint32_t> direct_;  // list number + 1 by slot; 0: none
    std::vector<std::vector<uint32_t>> lists_;
    ColumnIndex others_;
};

// Which (record type, identifier) pairs have been met: a bit per 11-bit
// frame identifier, a ColumnIndex for the rest.
class MetIdentifiers {
public:
    MetIdentifiers() : bits_(3 * 2048 / 64, 0) {}

    // True the first time a pair is met.
    bool firstTime(uint8_t type, uint64_t identifier)
    {
        if (isStandardFrame(type) && identifier <= 0x7FF) {
            const size_t slot = standardSlot(type, identifier);
            const uint64_t bit = uint64_t(1) << (slot % 64);
            if (bits_[slot / 64] & bit)
                return false;
            bits_[slot / 64] |= bit;
            return true;
        }
        if (others_.find(type, identifier))
            return false;
        others_.add(type, identifier, 0);
        return true;
    }
    void clear()
    {
        bits_.assign(bits_.size(), 0);
        others_.clear();
    }

private:
    std::vector<uint64_t> bits_;
    ColumnIndex others_;
};

} // namespace qalvo
