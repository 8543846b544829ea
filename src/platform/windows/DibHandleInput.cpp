/*
 * Reads barcodes from a packed DIB in a global-memory block: a scope object locks the block, and
 * its address and size go to the length-checked reader.
 */
#include "platform/windows/DibHandleInput.h"

#include "platform/windows/ZelOsWin32.h"

namespace {

// Unlocks the block however the read ends.
class BlockLock {
public:
    explicit BlockLock(HGLOBAL handle) noexcept
        : m_handle(handle), m_data(handle != nullptr ? GlobalLock(handle) : nullptr) {}
    BlockLock(const BlockLock&) = delete;
    BlockLock& operator=(const BlockLock&) = delete;
    ~BlockLock() {
        // Unlocks only after a successful lock, which keeps the block's lock count balanced.
        if (m_data != nullptr) {
            GlobalUnlock(m_handle);
        }
    }
    const void* Data() const noexcept { return m_data; }
    // GlobalSize may exceed the size once requested, so this is an upper bound on the DIB.
    std::size_t Size() const noexcept { return m_data != nullptr ? GlobalSize(m_handle) : 0; }

private:
    HGLOBAL m_handle;
    void* m_data;
};

} // namespace

int ReadBarcodes(const ReaderParameters* parameters, void* dibHandle, ReadResultBlock* block) noexcept {
    const BlockLock lock(static_cast<HGLOBAL>(dibHandle));
    // Nothing locked: the parameters are still checked first, then the empty DIB gives 9003.
    static const unsigned char kNothing = 0;
    // The static byte only supplies a non-null address; the length passed with it is 0.
    const void* dib = lock.Data() != nullptr ? lock.Data() : &kNothing;
    return ReadBarcodesChecked(parameters, static_cast<const PackedDib*>(dib), lock.Size(), block);
}
