#include "platform/windows/PostNetBarcode.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace Solvaren {

namespace {

constexpr std::size_t kBarsPerDigit = 5;
// The weights of a digit's bars; the two full bars of 0 weigh 11.
constexpr std::array<int, kBarsPerDigit> kDigitWeights = {7, 4, 2, 1, 0};
// From 20 groups the digits before the check digit no longer fit a 64-bit value.
constexpr std::size_t kMaxGroups = 19;

bool IsGroupCount(std::size_t groups) {
    return groups == 6 || groups == 10 || groups == 12;
}

} // namespace

int PostNetBarcode::DecodeWidthString(char* states) {
    if (states == nullptr) {
        return 0;
    }
    // Groups of five follow the leading frame bar while one more bar is left for the closing frame bar.
    const std::size_t length = std::strlen(states);
    const std::size_t groups = length > 6 ? (length - 2) / kBarsPerDigit : 0;
    if (groups > kMaxGroups) {
        return 0;
    }
    const char* bars = states + 1;
    std::array<int, kMaxGroups> digits{};
    int sum = 0;
    for (std::size_t group = 0; group < groups; ++group) {
        int full = 0;
        int value = 0;
        for (std::size_t k = 0; k < kDigitWeights.size(); ++k) {
            if (bars[kBarsPerDigit * group + k] == 'F') {
                ++full;
                value += kDigitWeights[k];
            }
        }
        if (full != 2) {
            return 0;
        }
        digits[group] = value >= 10 ? 0 : value;
        sum += digits[group];
    }

    uint64_t number = 0;
    for (std::size_t i = 0; i + 1 < groups; ++i) {
        number = number * 10 + static_cast<uint64_t>(digits[i]);
    }
    char text[24];
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(number));
    SetText(text);
    m_checksumValid = sum % 10 == 0;
    if (!IsGroupCount(groups)) {
        return 0;
    }
    std::snprintf(text, sizeof text, "%0*llu", static_cast<int>(groups - 1), static_cast<unsigned long long>(number));
    SetText(text);
    return 1;
}

uint64_t PostNetBarcode::GetTypeBit() const {
    return 0x100000;
}

const char* PostNetBarcode::GetDisplayName() const {
    return "PostNet";
}

int PostNetBarcode::ValidateText(std::string& /*text*/, long* /*characterCount*/, bool /*addCheck*/) const {
    return 0;
}

} // namespace Solvaren
