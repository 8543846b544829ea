#pragma once

#include <cstdint>
#include <vector>

struct ZelCriticalSection;

// The runtime's hash map from 64-bit keys to pointers, by double hashing over a prime-sized index.
// One key may be stored several times. Entries never move between enlargements; free entries chain
// through their key slots. Every operation holds the map's recursive lock, so a map may be shared
// between threads; a walk with zelmapFirst/zelmapNext is not atomic but survives removal of the entry
// it just returned. Created by zelmapCreate, owned by whoever destroys it with zelmapDestroy.
struct zelmap {
    static constexpr int kEmptySlot = -1;
    static constexpr int kDeletedSlot = -2;

    std::vector<uint64_t> Keys;
    std::vector<void *> Values;
    int Capacity = 0; // number of key/value entries
    int Count = 0;
    std::vector<int> Index; // hash slot -> entry number, kEmptySlot or kDeletedSlot
    int IndexSize = 0;      // a prime
    int FreeHead = -1;
    int Step = 1; // growth step
    ZelCriticalSection *Lock = nullptr;
};

zelmap *zelmapCreate(int step) noexcept; // a step below 1 counts as 1; null on failure
void zelmapDestroy(zelmap *map) noexcept;
int zelmapInsert(zelmap *map, uint64_t key, void *value) noexcept; // 1/0; a present key is stored again
// The first value under key, its slot in *slot (-1 when there is none).
void *zelmapFind(zelmap *map, uint64_t key, int *slot) noexcept;
// The next value under key after *slot on the key's probe sequence.
void *zelmapFindNext(zelmap *map, uint64_t key, int *slot) noexcept;
int zelmapRemove(zelmap *map, uint64_t key, void *value) noexcept; // removes the entry with both
void *zelmapFirst(zelmap *map, uint64_t *key, int *position) noexcept;
void *zelmapNext(zelmap *map, uint64_t *key, int *position) noexcept;
int zelmapCount(zelmap *map) noexcept;
int zelmapEnlarge(zelmap *map) noexcept; // only when every entry is in use
// The index size for a capacity (by its bit length); 0 when the bit length is 30 or more.
int zelmapIndexSize(int capacity) noexcept;
