#include "SsmCompressor.h"

#include "runtime/SsmFormat.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

namespace Solvaren::Tools {
namespace {

constexpr unsigned kMaxHashBits = 15;
constexpr int kMaxChain = 48; // candidates tried per position: enough for module images, fast on noise

struct Match {
    size_t length = 0;
    size_t distance = 0;
};

// Bytes a match saves over coding its bytes one by one (at best one byte each).
ptrdiff_t Saving(const Match& m) {
    if (m.length == 0) {
        return 0;
    }
    const bool isShort = m.length <= kSsmShortMaxLength && m.distance <= kSsmShortMaxDistance;
    return static_cast<ptrdiff_t>(m.length) - (isShort ? 2 : 3);
}

class Compressor {
public:
    // The hash table grows with the input up to 2^15 heads, so that small inputs stay cheap.
    explicit Compressor(std::span<const uint8_t> data)
        : m_data(data),
          m_hashBits(std::clamp<unsigned>(static_cast<unsigned>(std::bit_width(data.size())), 8, kMaxHashBits)),
          m_head(size_t{1} << m_hashBits, -1), m_previous(std::make_unique_for_overwrite<int32_t[]>(data.size())) {}

    std::vector<uint8_t> Run() {
        m_out.reserve(m_data.size() / 2 + 16);
        size_t pos = 0;
        while (pos < m_data.size()) {
            Match here = Find(pos);
            if (Saving(here) > 0 && pos + 1 < m_data.size()) {
                // One step of lazy matching: a better match one byte later is worth a literal now.
                Insert(pos);
                const Match next = Find(pos + 1);
                if (Saving(next) > Saving(here) + 1) {
                    Literal(m_data[pos]);
                    ++pos;
                    here = next;
                }
                EmitMatch(here);
                for (size_t i = 0; i < here.length; ++i) {
                    Insert(pos + i);
                }
                pos += here.length;
                continue;
            }
            Insert(pos);
            Literal(m_data[pos]);
            ++pos;
        }
        FlushRaw();
        m_out.push_back(kSsmEnd);
        m_out.push_back(kSsmEnd);
        return std::move(m_out);
    }

private:
    size_t Hash(size_t pos) const {
        const uint32_t v = (uint32_t{m_data[pos]} << 16) | (uint32_t{m_data[pos + 1]} << 8) | m_data[pos + 2];
        return (v * 2654435761u) >> (32 - m_hashBits);
    }

    // Every position enters its hash chain once, in increasing order.
    void Insert(size_t pos) {
        if (pos < m_inserted) {
            return;
        }
        m_inserted = pos + 1;
        if (pos + 3 > m_data.size()) {
            return;
        }
        const size_t h = Hash(pos);
        m_previous[pos] = m_head[h];
        m_head[h] = static_cast<int32_t>(pos);
    }

    // The best match for pos among earlier positions (those inserted before pos).
    Match Find(size_t pos) const {
        Match best;
        if (pos + kSsmShortMinLength > m_data.size()) {
            return best;
        }
        const size_t limit = std::min<size_t>(kSsmLongMaxLength, m_data.size() - pos);
        int32_t candidate = pos < m_inserted ? m_previous[pos] : m_head[Hash(pos)];
        // Raw pointers in the inner loop: it runs for every candidate of every position.
        const uint8_t* here = m_data.data() + pos;
        const int32_t* previous = m_previous.get();
        for (int tries = 0; candidate >= 0 && tries < kMaxChain; ++tries) {
            const size_t distance = pos - static_cast<size_t>(candidate);
            if (distance > kSsmLongMaxDistance) {
                break;
            }
            const uint8_t* there = here - distance;
            size_t length = 0;
            while (length < limit && there[length] == here[length]) {
                ++length;
            }
            const Match m{length, distance};
            // A length-3 match beyond the short distance saves nothing, so it never wins.
            if (length >= kSsmShortMinLength && Saving(m) > Saving(best)) {
                best = m;
                if (length == limit) {
                    break;
                }
            }
            candidate = previous[candidate];
        }
        return best;
    }

    void EmitMatch(const Match& m) {
        FlushRaw();
        const size_t d = m.distance - 1;
        if (m.length <= kSsmShortMaxLength && m.distance <= kSsmShortMaxDistance) {
            const size_t l = m.length - kSsmShortMinLength;
            m_out.push_back(static_cast<uint8_t>(kSsmShortReference | (l << 2) | (d >> 8)));
            m_out.push_back(static_cast<uint8_t>(d & 0xFF));
        } else {
            const size_t l = m.length - kSsmLongMinLength;
            m_out.push_back(static_cast<uint8_t>(kSsmLongReference | (l >> 2)));
            m_out.push_back(static_cast<uint8_t>(((l & 3) << 6) | (d >> 8)));
            m_out.push_back(static_cast<uint8_t>(d & 0xFF));
        }
    }

    void Literal(uint8_t value) {
        const int16_t code = kSsmLiteralCodeOf[value];
        if (code >= 0) {
            FlushRaw();
            m_out.push_back(static_cast<uint8_t>(code));
            return;
        }
        m_raw.push_back(value);
        if (m_raw.size() == kSsmRawMaxLength) {
            FlushRaw();
        }
    }

    void FlushRaw() {
        if (m_raw.empty()) {
            return;
        }
        m_out.push_back(static_cast<uint8_t>(kSsmRawCopy | (m_raw.size() - 1)));
        m_out.insert(m_out.end(), m_raw.begin(), m_raw.end());
        m_raw.clear();
    }

    std::span<const uint8_t> m_data;
    unsigned m_hashBits;
    std::vector<int32_t> m_head;
    std::unique_ptr<int32_t[]> m_previous; // written for each position as it enters its chain, read only then
    size_t m_inserted = 0;                 // positions below this are in their chains
    std::vector<uint8_t> m_raw;
    std::vector<uint8_t> m_out;
};

void PutU32(std::vector<uint8_t>& out, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}

} // namespace

std::vector<uint8_t> SsmCompress(std::span<const uint8_t> data) {
    if (data.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        throw std::length_error("the SSM packer takes at most 2 GiB"); // positions are kept as 32-bit numbers
    }
    return Compressor(data).Run();
}

std::vector<uint8_t> SsmPack(std::span<const uint8_t> data, std::string_view fileName) {
    std::vector<uint8_t> out(kSsmHeaderSize, 0);
    std::memcpy(out.data(), "SSM", 4);
    const size_t nameLength = std::min(fileName.size(), sizeof(SsmHeader::FileName));
    std::memcpy(out.data() + offsetof(SsmHeader, FileName), fileName.data(), nameLength);
    PutU32(out, offsetof(SsmHeader, Reserved), 0);
    PutU32(out, offsetof(SsmHeader, ExpandedSize), static_cast<uint32_t>(data.size()));
    PutU32(out, offsetof(SsmHeader, BlockSize), kSsmBlockSize);
    const std::vector<uint8_t> stream = SsmCompress(data);
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

} // namespace Solvaren::Tools
