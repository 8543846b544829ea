#pragma once

#include "core/ReedSolomon.h"
#include "readers/datamatrix/DataMatrixRecords.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

class ReaderDataMatrix;

// Error correction of ECC 200 symbols: Reed-Solomon over GF(256) with x^8 + x^5 + x^3 + x^2 + 1, generator roots
// alpha^1 .. alpha^k, errors only; codeword i of the data and of the check codewords belongs to block
// i mod blocks. The 144 x 144 symbol's check codewords come in two orders (placement 0 and 1).

// Corrects the sampled codewords (data then check codewords, total of them) and decodes the data: 0 when both
// succeed; else -1 or the correction's non-zero status. The sample's value holds the decoded bytes.
int DecodeDataMatrixCodewords(ReaderDataMatrix& reader, const DataMatrixCandidate& candidate,
                              DataMatrixSampleResult* sample, uint8_t* codewords, int total);

// Corrects every block in place: 0, or the status of the first block that fails (the blocks after it are left
// alone). The reader's correctedErrors becomes the sum over the blocks.
int CorrectDataMatrixBlocks(ReaderDataMatrix& reader, uint8_t* codewords, int total,
                            const DataMatrixCandidate& candidate, int placement);

// One block of n codewords with k check codewords, the first the highest power: 0 corrected (or clean), -1
// rejected, positive when the correction does not check out; corrected = codewords changed.
int CorrectReedSolomonBlock(Solvaren::ReedSolomon8Bit& codec, uint8_t* block, int n, int k, int* corrected);

// The codewords whose correction or decoding failed, each with its status, by symbol size: the outcome depends on
// nothing else, and the retries around one candidate often sample the same codewords again. Holds a few
// megabytes at most; past that it stops taking new entries. Its entries live in chunks freed whole by Clear. Owned
// by one reader.
class DataMatrixFailedDecodes {
public:
    // The status the codewords of that size failed with before, if they did. Keeps their key for Add.
    std::optional<int> Find(const DataMatrixSymbolTableRow& size, std::span<const uint8_t> codewords);
    // Remembers the status for the codewords of the last Find.
    void Add(int status);
    void Clear();

private:
    // A key with its hash, taken once: stored, or looked up as a view of the last Find's key.
    struct StoredKey {
        std::pmr::string bytes;
        std::size_t hash;
    };
    struct KeyView {
        std::string_view bytes;
        std::size_t hash;
    };
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(const StoredKey& key) const noexcept { return key.hash; }
        std::size_t operator()(const KeyView& key) const noexcept { return key.hash; }
    };
    struct KeyEqual {
        using is_transparent = void;
        template <typename A, typename B> bool operator()(const A& a, const B& b) const noexcept {
            return std::string_view(a.bytes) == std::string_view(b.bytes);
        }
    };
    // The symbol rows and columns, then the codewords, with their hash; the last Find's, its storage kept.
    std::string m_key;
    std::size_t m_keyHash = 0;
    // Made before the statuses, which live in it.
    std::unique_ptr<std::pmr::monotonic_buffer_resource> m_chunks;
    std::optional<std::pmr::unordered_map<StoredKey, int, KeyHash, KeyEqual>> m_statuses;
    std::size_t m_bytes = 0;
};

// DecodeDataMatrixCodewords, answered from the reader's failed decodes when the same codewords of the same size
// failed before (their status again, the sample and the codewords untouched); a new failure is remembered.
int DecodeDataMatrixCodewordsOnce(ReaderDataMatrix& reader, const DataMatrixCandidate& candidate,
                                  DataMatrixSampleResult* sample, uint8_t* codewords, int total);
