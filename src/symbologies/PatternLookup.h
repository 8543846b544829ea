#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace Solvaren {

// The values a character may have when read with one-module alternatives, in the order they were read.
using CandidateList = std::vector<int>;

namespace Detail {

// Lays out a decoding tree: a node is `width` consecutive entries, the entry of an element of width w at
// node + (w - 1); inner entries hold the next node's position, the last element's entry the value + 1.
// Patterns of unequal length, digits outside 1..width, duplicates and trees beyond 16-bit positions throw,
// which stops a constant-evaluated build at compile time.
constexpr std::vector<int16_t> LayOutDecodingTree(std::span<const std::string_view> patterns, int width) {
    if (patterns.empty() || width < 1) {
        throw std::logic_error("empty decoding tree");
    }
    const std::size_t elements = patterns.front().size();
    std::vector<int16_t> tree(static_cast<std::size_t>(width), 0);
    for (std::size_t value = 0; value < patterns.size(); ++value) {
        const std::string_view pattern = patterns[value];
        if (pattern.size() != elements || elements == 0 || value + 1 > 32767) {
            throw std::logic_error("pattern does not fit the tree");
        }
        std::size_t node = 0;
        for (std::size_t e = 0; e < elements; ++e) {
            const int digit = pattern[e] - '1';
            if (digit < 0 || digit >= width) {
                throw std::logic_error("element wider than the tree");
            }
            const std::size_t pos = node + static_cast<std::size_t>(digit);
            if (e + 1 == elements) {
                if (tree[pos] != 0) {
                    throw std::logic_error("duplicate pattern");
                }
                tree[pos] = static_cast<int16_t>(value + 1);
            } else {
                if (tree[pos] == 0) {
                    if (tree.size() + static_cast<std::size_t>(width) > 32767) {
                        throw std::logic_error("tree too large");
                    }
                    tree[pos] = static_cast<int16_t>(tree.size());
                    tree.resize(tree.size() + static_cast<std::size_t>(width), 0);
                }
                node = static_cast<std::size_t>(tree[pos]);
            }
        }
    }
    return tree;
}

} // namespace Detail

// Entries of the decoding tree of `patterns` (equal-length width strings, value = index).
constexpr std::size_t DecodingTreeSize(std::span<const std::string_view> patterns, int width) {
    return Detail::LayOutDecodingTree(patterns, width).size();
}

// The decoding tree itself, as constant data:
//   constexpr auto kTree = BuildDecodingTree<DecodingTreeSize(kPatterns, 4)>(kPatterns, 4);
template <std::size_t Size>
constexpr std::array<int16_t, Size> BuildDecodingTree(std::span<const std::string_view> patterns, int width) {
    const std::vector<int16_t> laidOut = Detail::LayOutDecodingTree(patterns, width);
    if (laidOut.size() != Size) {
        throw std::logic_error("decoding tree size mismatch");
    }
    std::array<int16_t, Size> tree{};
    for (std::size_t i = 0; i < Size; ++i) {
        tree[i] = laidOut[i];
    }
    return tree;
}

// Walks all combinations of candidate lists like an odometer, index 0 turning fastest. After the last
// combination every index is kEnd, which equals End(lists). Holds a reference to the lists.
class CandidateCombination {
public:
    static constexpr uint16_t kEnd = 0xFFFF;

    explicit CandidateCombination(const std::vector<CandidateList>& lists);
    static CandidateCombination End(const std::vector<CandidateList>& lists);

    void Next();
    // The value of each list at its current index; empty once past the last combination.
    std::vector<int> GetValues() const;
    bool operator!=(const CandidateCombination& other) const { return m_indices != other.m_indices; }

private:
    const std::vector<CandidateList>* m_lists;
    std::vector<uint16_t> m_indices;
};

} // namespace Solvaren
