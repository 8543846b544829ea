/*
 * Turns sampled codewords into decoded data by splitting them into interleaved blocks, correcting
 * each block and passing the data part to the data decoder. DecodeDataMatrixCodewordsOnce first
 * asks the reader's store of failed decodes and otherwise runs DecodeDataMatrixCodewords, which
 * corrects through CorrectDataMatrixBlocks. Correction overwrites the codewords, so both the
 * lookup and the copy for a second attempt have to be made before it. The codec, the error count
 * and the failed decodes belong to the reader and are shared by its calls.
 */
#include "readers/datamatrix/DataMatrixCorrection.h"

#include "readers/datamatrix/DataMatrixDataDecoder.h"
#include "readers/datamatrix/DataMatrixSymbolTable.h"
#include "readers/datamatrix/ReaderDataMatrix.h"

#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

// The 144 x 144 symbol: 1558 data codewords in ten blocks, 156 in the first eight and 155 in the last two, each
// with 62 check codewords.
constexpr int kLargestDataCodewords = 1558;
constexpr int kLargestChecksPerBlock = 62;
constexpr int kLargestBlocks = 10;

bool IsLargest(const DataMatrixCandidate& candidate) {
    return candidate.rows == 144 && candidate.columns == 144;
}

// Corrects the block gathered from the positions and writes it back when it corrected.
int CorrectAt(ReaderDataMatrix& reader, uint8_t* codewords, const std::vector<int>& positions, int k) {
    std::vector<uint8_t> block;
    block.reserve(positions.size());
    for (const int p : positions) {
        block.push_back(codewords[p]);
    }
    int corrected = 0;
    const int status =
        CorrectReedSolomonBlock(reader.codec, block.data(), static_cast<int>(block.size()), k, &corrected);
    if (status != 0) {
        return status;
    }
    // Only a corrected block is written back. When a later block fails, the earlier ones stay
    // changed.
    for (std::size_t i = 0; i < positions.size(); ++i) {
        codewords[positions[i]] = block[i];
    }
    reader.correctedErrors += corrected;
    return 0;
}

} // namespace

// corrected is set whatever the status, so callers use it only after a status of 0.
int CorrectReedSolomonBlock(Solvaren::ReedSolomon8Bit& codec, uint8_t* block, int n, int k, int* corrected) {
    // Only 0 or not counts here.
    const int status = codec.CorrectOrRefuse(block, n, k);
    *corrected = codec.GetCorrected();
    return status;
}

int CorrectDataMatrixBlocks(ReaderDataMatrix& reader, uint8_t* codewords, int total,
                            const DataMatrixCandidate& candidate, int placement) {
    // Reset before anything can fail, as CorrectAt adds to it block by block.
    reader.correctedErrors = 0;
    if (candidate.symbolTableRow == nullptr) {
        return -1;
    }
    const DataMatrixSymbolTableRow& row = *candidate.symbolTableRow;
    const int blocks = row[kBlocks];
    const int k = row[kCheckCodewords] / blocks;
    // A single block is already contiguous, so it is corrected without gathering and writing back.
    if (blocks == 1) {
        int corrected = 0;
        const int status = CorrectReedSolomonBlock(reader.codec, codewords, total, k, &corrected);
        if (status == 0) {
            reader.correctedErrors = corrected;
        }
        return status;
    }
    std::vector<int> positions;
    if (blocks < kLargestBlocks) {
        for (int b = 0; b < blocks; ++b) {
            positions.clear();
            // With 2 blocks, block 0 takes positions 0, 2, 4 and so on. The stride runs on from
            // the data into the check codewords, which fits only when the data count is a multiple
            // of the block count.
            for (int p = b; p < total; p += blocks) {
                positions.push_back(p);
            }
            const int status = CorrectAt(reader, codewords, positions, k);
            if (status != 0) {
                return status;
            }
        }
        return 0;
    }
    // 1558 is no multiple of ten, so data and check positions are gathered separately. This path
    // does not consult total: the buffer must hold 1558 + 10 * 62 = 2178 codewords.
    for (int b = 0; b < kLargestBlocks; ++b) {
        positions.clear();
        // Blocks 0 to 7 get 156 positions, while blocks 8 and 9 end at 1548 and 1549 with 155.
        for (int p = b; p < kLargestDataCodewords; p += kLargestBlocks) {
            positions.push_back(p);
        }
        // The second placement writes the check codewords of blocks 8 and 9 first in each group of ten.
        const int s = placement == 0 ? b : b < 8 ? b + 2 : b - 8;
        // In placement 0, block 0 has its checks at 1558, 1568 and so on; in placement 1 they
        // start at 1560, and block 8 starts at 1558.
        for (int m = 0; m < kLargestChecksPerBlock; ++m) {
            positions.push_back(kLargestDataCodewords + s + kLargestBlocks * m);
        }
        const int status = CorrectAt(reader, codewords, positions, kLargestChecksPerBlock);
        if (status != 0) {
            return status;
        }
    }
    return 0;
}

int DecodeDataMatrixCodewords(ReaderDataMatrix& reader, const DataMatrixCandidate& candidate,
                              DataMatrixSampleResult* sample, uint8_t* codewords, int total) {
    if (candidate.symbolTableRow == nullptr) {
        return -1;
    }
    const int dataCodewords = total - (*candidate.symbolTableRow)[kCheckCodewords];
    std::vector<uint8_t> kept;
    // The first attempt may alter some blocks even when it fails, so the second needs the
    // codewords as sampled.
    if (IsLargest(candidate)) {
        kept.assign(codewords, codewords + total);
    }
    int status = CorrectDataMatrixBlocks(reader, codewords, total, candidate, 0);
    // A failed correction fails the attempt whatever the data decodes to.
    if (status == 0 && DecodeDataMatrixData(codewords, dataCodewords, sample)) {
        return 0;
    }
    // Other sizes have one placement only, and their correction status is reported as -1.
    if (!IsLargest(candidate)) {
        return -1;
    }
    // Drops what the first attempt may have decoded.
    sample->value.clear();
    // This works on the copy, so the caller's codewords keep the state the first attempt left.
    status = CorrectDataMatrixBlocks(reader, kept.data(), total, candidate, 1);
    const bool decoded = DecodeDataMatrixData(kept.data(), dataCodewords, sample);
    // The data is decoded even after a failed correction, but the correction's status is then
    // returned, so 0 still needs both to succeed.
    return decoded ? status : -1;
}

namespace {

// Enough for some two thousand failures of the largest symbol.
constexpr std::size_t kFailedDecodesBytes = std::size_t{4} << 20;

} // namespace

std::optional<int> DataMatrixFailedDecodes::Find(const DataMatrixSymbolTableRow& size,
                                                 std::span<const uint8_t> codewords) {
    // Symbol rows and columns name the size; both are below 256.
    m_key.clear();
    m_key.push_back(static_cast<char>(size[kSymbolRows]));
    m_key.push_back(static_cast<char>(size[kSymbolColumns]));
    m_key.append(reinterpret_cast<const char*>(codewords.data()), codewords.size());
    m_keyHash = std::hash<std::string_view>{}(m_key);
    // The map is made by the first Add. The key is already complete here, so that Add can use it.
    if (!m_statuses) {
        return std::nullopt;
    }
    // Looking up by view avoids copying the key into the map's memory.
    const auto it = m_statuses->find(KeyView{m_key, m_keyHash});
    if (it == m_statuses->end()) {
        return std::nullopt;
    }
    return it->second;
}

void DataMatrixFailedDecodes::Add(int status) {
    // Only key bytes are counted, not the map's own overhead. A key of the largest symbol has 2 +
    // 2178 bytes, so 1923 of them fit. Entries already stored can still be found afterwards.
    if (m_bytes + m_key.size() > kFailedDecodesBytes) {
        return;
    }
    if (!m_statuses) {
        // Clear leaves m_key and its hash alone, so the pending key survives.
        Clear();
    }
    // The string uses the map's allocator, which puts its bytes in the same chunks as the entries.
    if (m_statuses->emplace(StoredKey{std::pmr::string(m_key, m_statuses->get_allocator()), m_keyHash}, status)
            .second) {
        m_bytes += m_key.size();
    }
}

void DataMatrixFailedDecodes::Clear() {
    // The old statuses go before the chunks they live in.
    m_statuses.reset();
    m_chunks = std::make_unique<std::pmr::monotonic_buffer_resource>();
    m_statuses.emplace(m_chunks.get());
    m_bytes = 0;
}

int DecodeDataMatrixCodewordsOnce(ReaderDataMatrix& reader, const DataMatrixCandidate& candidate,
                                  DataMatrixSampleResult* sample, uint8_t* codewords, int total) {
    // Without a table row there is no size for the key, and a negative total cannot form a span.
    if (candidate.symbolTableRow == nullptr || total < 0) {
        return DecodeDataMatrixCodewords(reader, candidate, sample, codewords, total);
    }
    // Looked up before the correction, which works in place.
    if (const std::optional<int> known = reader.failedDecodes.Find(
            *candidate.symbolTableRow, std::span<const uint8_t>(codewords, static_cast<std::size_t>(total)))) {
        // The reader's correctedErrors also keeps its earlier value here.
        return *known;
    }
    const int status = DecodeDataMatrixCodewords(reader, candidate, sample, codewords, total);
    if (status != 0) {
        // Add uses the key saved by Find, since the buffer may have changed by now. No other Find
        // may come between the two.
        reader.failedDecodes.Add(status);
    }
    return status;
}
