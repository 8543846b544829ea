/*
 * Copies bytes to the very end of committed memory, so that reading even one byte too far faults
 * at once.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <gtest/gtest.h>
#include <vector>
#include <windows.h>

// Bytes whose last one is followed by a page that faults on any access.
class GuardedBytes {
public:
    explicit GuardedBytes(const std::vector<unsigned char>& bytes) {
        SYSTEM_INFO system{};
        GetSystemInfo(&system);
        const std::size_t page = system.dwPageSize;
        // Rounds up to whole pages: with 4096-byte pages, 100 bytes take one page plus the guard.
        const std::size_t pages = (bytes.size() + page - 1) / page;
        m_size = (pages + 1) * page;
        m_base = static_cast<unsigned char*>(VirtualAlloc(nullptr, m_size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD old = 0;
        if (m_base == nullptr || VirtualProtect(m_base + pages * page, page, PAGE_NOACCESS, &old) == FALSE) {
            // Data() stays null after this failure, while the destructor still releases whatever
            // was allocated.
            ADD_FAILURE() << "no guarded block";
            return;
        }
        // Aligned to the end, not the start, so the address may be odd and reads before the data
        // are not caught.
        m_data = m_base + pages * page - bytes.size();
        std::copy(bytes.begin(), bytes.end(), m_data);
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    ~GuardedBytes() {
        if (m_base != nullptr) {
            VirtualFree(m_base, 0, MEM_RELEASE);
        }
    }
    unsigned char* Data() const { return m_data; }

private:
    unsigned char* m_base = nullptr;
    unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
};
