/*
 * Stores key/value pairs in two parallel arrays and finds them through a separate index of entry
 * numbers. An insertion takes an entry from the free chain, enlarging the arrays when the chain is
 * empty, and writes its number into a free index slot on the key's probe sequence. Lookup and
 * removal follow that same sequence, and removal puts the entry back at the head of the chain.
 * Slot numbers handed to callers are index positions, so they lose their meaning once an
 * enlargement rebuilds the index.
 */
#include "runtime/ZelMap.h"

#include "runtime/ZelSupport.h"
#include "runtime/os/ZelOs.h"

#include <array>
#include <bit>
#include <climits>
#include <memory>
#include <new>

namespace {

// A prime above the largest capacity of each bit length 1 to 29 (the short ones share 103), so that
// an index never fills; entry n is for bit length n + 1.
constexpr std::array<int, 29> kIndexSizes = {
    103,     103,     103,      103,      103,      103,      181,       349,       643,       1291,
    2593,    5233,    10273,    20509,    41143,    81931,    163861,    327739,    655561,    1310809,
    2621923, 5242969, 10485901, 20972269, 41943151, 83886139, 167772331, 335544709, 671088751,
};

constexpr uint64_t kFreeChainEnd = UINT64_MAX; // -1 in a free entry's key slot

// Holds the map's lock for one scope. A null map or a failed enter leaves Held() false, so callers
// must test it before they touch the map.
class MapLock {
public:
    explicit MapLock(zelmap* map) : m_map(map), m_held(map != nullptr && zelosEnterCriticalSection(&map->Lock) != 0) {}
    ~MapLock() {
        if (m_held) {
            zelosLeaveCriticalSection(&m_map->Lock);
        }
    }
    // A copy would leave the critical section a second time.
    MapLock(const MapLock&) = delete;
    MapLock& operator=(const MapLock&) = delete;
    bool Held() const { return m_held; }

private:
    zelmap* m_map;
    bool m_held;
};

// The probe sequence of a key: start at key mod size, step back by (key mod (size - 2)) + 1. The size is a
// prime, so the sequence meets every slot before it comes back to the first.
class Probe {
public:
    // The step lies between 1 and size - 2, so one addition of size in Next() is enough to bring a
    // negative slot back into range. Key 200 with size 103 starts at 97 and has step 100; the next
    // slot is 97 - 100 + 103 = 100.
    Probe(uint64_t key, int size)
        : m_size(size), m_first(static_cast<int>(key % static_cast<uint64_t>(size))),
          m_step(static_cast<int>(key % static_cast<uint64_t>(size - 2)) + 1) {}
    int First() const { return m_first; }
    int Next(int slot) const {
        slot -= m_step;
        return slot < 0 ? slot + m_size : slot;
    }

private:
    int m_size;
    int m_first;
    int m_step;
};

// Accepts deleted slots as well as empty ones, since both are negative. It doesn't look for an
// equal key, which is why duplicates get slots of their own.
int FreeSlot(const std::vector<int>& index, int size, uint64_t key) {
    const Probe probe(key, size);
    int slot = probe.First();
    do {
        if (index[static_cast<size_t>(slot)] < 0) {
            return slot;
        }
        slot = probe.Next(slot);
    } while (slot != probe.First());
    return -1;
}

bool EntryHas(const zelmap& map, int slot, uint64_t key) {
    const int entry = map.Index[static_cast<size_t>(slot)];
    return entry >= 0 && map.Keys[static_cast<size_t>(entry)] == key;
}

// The caller holds the lock. The new index is built aside, so a failure leaves the map's contents
// as they were.
int EnlargeLocked(zelmap& map) {
    // The rebuild below reads entries 0 to Count - 1 as live keys. That holds only when the map is
    // full; otherwise some of those key slots would be free-chain links.
    if (map.Count != map.Capacity) {
        zelosTraceOutput("zelmap:enlarge():internal error:map->len != map->size");
        return 0;
    }
    if (map.Step > INT_MAX - map.Capacity) {
        return 0;
    }
    const int capacity = map.Capacity + map.Step;
    const int indexSize = zelmapIndexSize(capacity);
    if (indexSize == 0) {
        return 0;
    }
    try {
        // Starting from empty slots also drops the deleted markers that lengthen searches.
        std::vector<int> index(static_cast<size_t>(indexSize), zelmap::kEmptySlot);
        for (int entry = 0; entry < map.Count; ++entry) {
            const int slot = FreeSlot(index, indexSize, map.Keys[static_cast<size_t>(entry)]);
            if (slot < 0) {
                zelosTraceOutput("internal error:emptyhashkey:none empty");
                return 0; // the old index stays
            }
            index[static_cast<size_t>(slot)] = entry;
        }
        // Both reservations come before either resize, so an allocation failure can't leave the
        // two arrays with different lengths.
        map.Keys.reserve(static_cast<size_t>(capacity));
        map.Values.reserve(static_cast<size_t>(capacity));
        map.Keys.resize(static_cast<size_t>(capacity));
        map.Values.resize(static_cast<size_t>(capacity), nullptr);
        // Chains the new entries in ascending order. Growing from 4 to 8 writes 5, 6, 7 and the
        // end mark into key slots 4 to 7, and FreeHead becomes 4.
        for (int entry = map.Capacity; entry < capacity; ++entry) {
            map.Keys[static_cast<size_t>(entry)] =
                entry + 1 < capacity ? static_cast<uint64_t>(entry + 1) : kFreeChainEnd;
        }
        map.FreeHead = map.Capacity;
        map.Index.swap(index);
        map.IndexSize = indexSize;
        map.Capacity = capacity;
        return 1;
    } catch (const std::bad_alloc&) {
        zelNoteOutOfMemory();
        return 0;
    }
}

} // namespace

// Capacity 100 has 7 bits and gives 181; zero or a negative capacity counts as 1 bit and gives
// 103.
int zelmapIndexSize(int capacity) noexcept {
    const int bits = capacity <= 0 ? 1 : std::bit_width(static_cast<unsigned>(capacity));
    return bits <= static_cast<int>(kIndexSizes.size()) ? kIndexSizes[static_cast<size_t>(bits - 1)] : 0;
}

zelmap* zelmapCreate(int step) noexcept {
    try {
        auto map = std::make_unique<zelmap>();
        map->Step = step < 1 ? 1 : step;
        if (zelosInitCriticalSection(&map->Lock) == 0) {
            return nullptr;
        }
        // Lookups divide by IndexSize, which is 0 until the first enlargement, so a map is handed
        // out only after that has succeeded.
        if (zelmapEnlarge(map.get()) == 0) {
            zelosDeleteCriticalSection(&map->Lock);
            return nullptr;
        }
        return map.release();
    } catch (const std::bad_alloc&) {
        zelNoteOutOfMemory();
        return nullptr;
    }
}

// Frees the map but not what the stored pointers refer to. It takes no lock, so no other thread
// may still be using the map.
void zelmapDestroy(zelmap* map) noexcept {
    if (map == nullptr) {
        return;
    }
    const std::unique_ptr<zelmap> owned(map);
    zelosDeleteCriticalSection(&map->Lock);
}

int zelmapEnlarge(zelmap* map) noexcept {
    const MapLock lock(map);
    return lock.Held() ? EnlargeLocked(*map) : 0;
}

int zelmapInsert(zelmap* map, uint64_t key, void* value) noexcept {
    const MapLock lock(map);
    if (!lock.Held() || (map->FreeHead < 0 && EnlargeLocked(*map) == 0)) {
        return 0;
    }
    const int slot = FreeSlot(map->Index, map->IndexSize, key);
    if (slot < 0) {
        zelosTraceOutput("internal error:emptyhashkey:none empty");
        return 0;
    }
    const auto entry = static_cast<size_t>(map->FreeHead);
    // The key slot holds the next free entry until the key overwrites it, so the link must be read
    // first. The end mark narrows to -1, which makes the next insertion enlarge.
    map->FreeHead = static_cast<int>(static_cast<int64_t>(map->Keys[entry]));
    map->Keys[entry] = key;
    map->Values[entry] = value;
    map->Index[static_cast<size_t>(slot)] = static_cast<int>(entry);
    ++map->Count;
    return 1;
}

// A stored null value looks like a miss in the return value; the slot tells them apart.
void* zelmapFind(zelmap* map, uint64_t key, int* slot) noexcept {
    const MapLock lock(map);
    if (slot != nullptr) {
        *slot = -1;
    }
    if (!lock.Held()) {
        return nullptr;
    }
    const Probe probe(key, map->IndexSize);
    int current = probe.First();
    do {
        // An empty slot ends the search, because an insertion would have used it; a deleted slot
        // doesn't.
        if (map->Index[static_cast<size_t>(current)] == zelmap::kEmptySlot) {
            return nullptr;
        }
        if (EntryHas(*map, current, key)) {
            if (slot != nullptr) {
                *slot = current;
            }
            return map->Values[static_cast<size_t>(map->Index[static_cast<size_t>(current)])];
        }
        current = probe.Next(current);
    } while (current != probe.First());
    return nullptr;
}

void* zelmapFindNext(zelmap* map, uint64_t key, int* slot) noexcept {
    const MapLock lock(map);
    if (slot == nullptr) {
        return nullptr;
    }
    // The slot is both input and output, so it is read before being reset to -1 for the failure
    // paths.
    const int start = *slot;
    *slot = -1;
    if (!lock.Held() || start < 0 || start >= map->IndexSize) {
        return nullptr;
    }
    const Probe probe(key, map->IndexSize);
    // The start slot's content isn't examined, so the search can go on even if that entry has been
    // removed.
    for (int current = probe.Next(start); current != probe.First(); current = probe.Next(current)) {
        if (map->Index[static_cast<size_t>(current)] == zelmap::kEmptySlot) {
            return nullptr;
        }
        if (EntryHas(*map, current, key)) {
            *slot = current;
            return map->Values[static_cast<size_t>(map->Index[static_cast<size_t>(current)])];
        }
    }
    return nullptr;
}

int zelmapRemove(zelmap* map, uint64_t key, void* value) noexcept {
    const MapLock lock(map);
    if (!lock.Held()) {
        return 0;
    }
    const Probe probe(key, map->IndexSize);
    int current = probe.First();
    do {
        const int entry = map->Index[static_cast<size_t>(current)];
        if (entry == zelmap::kEmptySlot) {
            return 0;
        }
        if (entry >= 0 && map->Keys[static_cast<size_t>(entry)] == key &&
            map->Values[static_cast<size_t>(entry)] == value) {
            // Marking the slot empty instead would cut off keys whose probe sequence passes
            // through it.
            map->Index[static_cast<size_t>(current)] = zelmap::kDeletedSlot;
            map->Keys[static_cast<size_t>(entry)] = static_cast<uint64_t>(static_cast<int64_t>(map->FreeHead));
            map->Values[static_cast<size_t>(entry)] = nullptr;
            map->FreeHead = entry;
            --map->Count;
            return 1;
        }
        current = probe.Next(current);
    } while (current != probe.First());
    return 0;
}

void* zelmapFirst(zelmap* map, uint64_t* key, int* position) noexcept {
    int start = -1;
    void* value = zelmapNext(map, key, &start);
    if (position != nullptr) {
        *position = start;
    }
    return value;
}

// Walks in index order, starting after *position; -1 starts from the beginning. At the end the
// position becomes IndexSize, which distinguishes the end from a stored null value.
void* zelmapNext(zelmap* map, uint64_t* key, int* position) noexcept {
    const MapLock lock(map);
    if (!lock.Held() || position == nullptr) {
        return nullptr;
    }
    const int from = *position < -1 ? -1 : *position;
    for (int slot = from + 1; slot < map->IndexSize; ++slot) {
        const int entry = map->Index[static_cast<size_t>(slot)];
        if (entry >= 0) {
            if (key != nullptr) {
                *key = map->Keys[static_cast<size_t>(entry)];
            }
            *position = slot;
            return map->Values[static_cast<size_t>(entry)];
        }
    }
    *position = map->IndexSize;
    return nullptr;
}

int zelmapCount(zelmap* map) noexcept {
    const MapLock lock(map);
    return lock.Held() ? map->Count : 0;
}
