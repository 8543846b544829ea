#include "readers/linear/grey/Grayscale1DDecoders.h"

#include "core/BarcodeTypes.h"
#include "core/SaturatingCast.h"
#include "symbologies/Code128Barcode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace Solvaren::Grayscale1D {

namespace {

// Results of the grey decoders carry this confidence; both decoders refuse a symbol whose check fails.
constexpr int kGreyConfidence = 50;
// The Code 128 symbology's confidence above which its text is taken (a failed check halves 100 to 50).
constexpr long kCode128MinConfidence = 30;

// EAN-13: the left guard ends 3 modules in, the right guard starts 3 modules before the end; between them 89.
constexpr float kEan13InnerModules = 89;
constexpr int kEan13CentreGuardModules = 5;
constexpr int kEan13HalfDigits = 6;
// A half's chain: the six digit boundaries and the guard's.
constexpr std::size_t kEanHalfLinks = 7;
// Two bars per EAN digit and three per Code 128 character: the strides of the edge chains.
constexpr unsigned kEanStride = 2;
constexpr unsigned kCode128Stride = 3;
// Six digits per half give chains of six periods; a Code 128 chain runs as long as the symbol.
constexpr unsigned kEanPeriods = 6;
constexpr unsigned kCode128Periods = 1000;
// The Code 128 chain starts among the first bar starts; the symbol's start character is one of them.
constexpr std::size_t kCode128ChainStarts = 10;
constexpr int kCode128Modulus = 103;

std::vector<float> ChainOrEmpty(const EdgeChain& chain, std::size_t links) {
    return chain.positions.size() == links ? chain.positions : std::vector<float>{};
}

} // namespace

Barcode1D::~Barcode1D() = default;

int Barcode1D::GetModulesPerCharacter() const {
    return 0;
}

int Barcode1D::GetTotalModules() const {
    return 0;
}

int Barcode1D::GetStartCode() const {
    return -1;
}

int Barcode1D::GetStopCode() const {
    return -1;
}

bool Barcode1D::IsStartCode(int value) const {
    return value == GetStartCode();
}

bool Barcode1D::IsStopCode(int value) const {
    return value == GetStopCode();
}

bool Barcode1D::Decode(BarcodeResult&) {
    return false;
}

void Barcode1D::Attach(const std::vector<float>* profile, const std::vector<ProfileEdge>* edges) noexcept {
    m_profile = profile;
    m_edges = edges;
}

void Barcode1D::SetModuleWidth(float moduleWidth) noexcept {
    m_moduleWidth = moduleWidth > 0 && std::isfinite(moduleWidth) ? moduleWidth : 0.0f;
    const auto modules = static_cast<float>(GetModulesPerCharacter());
    m_characterWidth = m_moduleWidth * modules;
    m_windowWidth = (modules + 2) * m_moduleWidth;
}

std::span<const float> Barcode1D::Profile() const noexcept {
    return m_profile != nullptr ? std::span<const float>(*m_profile) : std::span<const float>();
}

std::span<const ProfileEdge> Barcode1D::Edges() const noexcept {
    return m_edges != nullptr ? std::span<const ProfileEdge>(*m_edges) : std::span<const ProfileEdge>();
}

std::vector<ProfileEdge> Barcode1D::EdgesOfPolarity(int polarity) const {
    std::vector<ProfileEdge> out;
    for (const ProfileEdge& edge : Edges()) {
        if (edge.polarity == polarity) {
            out.push_back(edge);
        }
    }
    return out;
}

int EAN13::GetModulesPerCharacter() const {
    return 7;
}

int EAN13::GetTotalModules() const {
    return 95;
}

float EAN13::EstimateModuleWidth(float length) {
    const float guess = length / static_cast<float>(GetTotalModules());
    const std::vector<ProfileEdge> barStarts = EdgesOfPolarity(0);
    const std::vector<ProfileEdge> barEnds = EdgesOfPolarity(1);
    m_symbolStarts.clear();

    // Each left digit ends with a bar: the end of the left guard and the ends of the six digits.
    const EdgeChain left = FitEdgeChain(*this, barEnds, 0, barEnds.size() / 4, kEanPeriods, guess, 0, kEanStride, 1);
    const std::vector<float> leftEnds = ChainOrEmpty(left, kEanHalfLinks);
    if (leftEnds.empty()) {
        return 0;
    }
    m_symbolStarts.assign(leftEnds.begin(), leftEnds.begin() + kEan13HalfDigits);

    // Each right digit starts with a bar: the six digit starts and the start of the right guard, the chain
    // starting two bar starts before the one nearest to the centre guard (none when there are not two).
    const std::size_t nearest = FindNearestEdge(barStarts, leftEnds.back());
    const std::size_t firstStart = nearest >= 2 ? nearest - 2 : SIZE_MAX;
    const EdgeChain right =
        FitEdgeChain(*this, barStarts, firstStart, barStarts.size(), kEanPeriods, guess, length, kEanStride, 1);
    const std::vector<float> rightStarts = ChainOrEmpty(right, kEanHalfLinks);
    if (rightStarts.empty()) {
        return 0;
    }
    m_symbolStarts.insert(m_symbolStarts.end(), rightStarts.begin(), rightStarts.begin() + kEan13HalfDigits);

    const float inner = (rightStarts.back() - leftEnds.front()) / kEan13InnerModules;
    if (leftEnds.back() > rightStarts.front()) {
        // The halves overlap: the inner span says nothing.
        return (3 * left.moduleEstimate + guess + 3 * right.moduleEstimate) / 7;
    }
    return (3 * left.moduleEstimate + guess + 3 * right.moduleEstimate + inner) / 8;
}

std::vector<SymbolCandidate> EAN13::DecodeEan13Half(std::span<const float> starts, int side, float anchor,
                                                    float step) const {
    // The left half holds digits of either parity (set A, then set B); the right half set C, set A's widths.
    const int patterns = side == 1 ? 20 : 10;
    return ScanSymbolCandidates(*this, starts, kEanDigitTable, side, patterns, step, kEan13HalfDigits, anchor);
}

bool EAN13::Decode(BarcodeResult& candidate) {
    const float m = m_moduleWidth;
    if (!(m > 0) || m_symbolStarts.size() != 2 * kEan13HalfDigits) {
        return false;
    }
    const float step = 0.25f * m;
    const std::span<const float> starts(m_symbolStarts);
    const std::vector<SymbolCandidate> leftDigits = DecodeEan13Half(starts.first(kEan13HalfDigits), 1, 0, step);
    if (leftDigits.size() != kEan13HalfDigits) {
        return false;
    }
    const auto anchor = static_cast<float>(Profile().size());
    const std::vector<SymbolCandidate> rightDigits = DecodeEan13Half(starts.last(kEan13HalfDigits), 0, anchor, step);
    if (rightDigits.size() != kEan13HalfDigits) {
        return false;
    }
    const float centreGap = rightDigits[0].position - (leftDigits[5].position + m_characterWidth);
    if (std::fabs(kEan13CentreGuardModules * m - centreGap) > 2 * m) {
        return false;
    }

    int digits[13] = {};
    int parityBits = 0;
    for (int i = 0; i < kEan13HalfDigits; ++i) {
        int value = leftDigits[static_cast<std::size_t>(i)].value;
        if (value > 9) {
            value -= 10;
            parityBits |= 1 << i;
        }
        digits[1 + i] = value;
        digits[7 + i] = rightDigits[static_cast<std::size_t>(i)].value;
    }
    const auto first = std::find_if(std::begin(Ean13FirstDigitTable), std::end(Ean13FirstDigitTable),
                                    [&](const Ean13FirstDigit& entry) { return entry.parityBits == parityBits; });
    if (first == std::end(Ean13FirstDigitTable)) {
        return false;
    }
    digits[0] = first->digit;

    int sum = 0;
    char text[13];
    for (int i = 0; i < 13; ++i) {
        sum += digits[i] * (i % 2 == 0 ? 1 : 3);
        text[i] = static_cast<char>('0' + digits[i]);
    }
    // A failed check digit proves a digit misread: such reads come from noise, from the bars of other symbologies
    // and from misread EAN-13s, never with the symbol's value.
    if (sum % 10 != 0) {
        return false;
    }
    candidate.SetName("EAN 13");
    candidate.SetValue(text, 13);
    candidate.SetConfidence(kGreyConfidence);
    candidate.SetType(kTypeEan13);
    candidate.SetChecksumValid(true);
    return true;
}

int Code128::GetModulesPerCharacter() const {
    return 11;
}

int Code128::GetStopCode() const {
    return kCode128Stop;
}

bool Code128::IsStartCode(int value) const {
    return value >= kCode128StartA && value <= kCode128StartC;
}

float Code128::EstimateModuleWidth(float length) {
    const std::vector<ProfileEdge> barStarts = EdgesOfPolarity(0);
    // Three bars per symbol character and four in the stop pattern; 11 modules each and 13 for the stop.
    const auto count = static_cast<float>(barStarts.size());
    const std::int64_t symbols = TruncToInt64((count - 4) / 3 + 0.5f);
    const auto modules = static_cast<float>(11 * symbols + 13);
    const float guess = length / modules;
    const EdgeChain chain =
        FitEdgeChain(*this, barStarts, 0, kCode128ChainStarts, kCode128Periods, guess, 0, kCode128Stride, 1);
    m_symbolStarts = chain.positions;
    if (chain.moduleEstimate == 0) {
        return 0;
    }
    return (guess + chain.moduleEstimate) / 2;
}

std::vector<SymbolCandidate> Code128::DecodeCode128Symbols(float step) const {
    const auto chainLength = static_cast<int>(std::min<std::size_t>(m_symbolStarts.size(), INT32_MAX));
    return ScanSymbolCandidates(*this, m_symbolStarts, kCode128Table, 0, static_cast<int>(kCode128Table.size()), step,
                                chainLength, 0);
}

bool Code128::Decode(BarcodeResult& candidate) {
    const float m = m_moduleWidth;
    if (!(m > 0) || m_symbolStarts.empty()) {
        return false;
    }
    const std::vector<SymbolCandidate> symbols = DecodeCode128Symbols(0.25f * m);
    const std::size_t n = symbols.size();
    if (n <= 1) {
        return false;
    }
    // A recognised stop is left out; the standard stop pattern closes the width string in either case.
    const std::size_t rendered = IsStopCode(symbols.back().value) ? n - 1 : n;
    const std::size_t check = rendered - 1;
    std::int64_t sum = symbols[0].value;
    for (std::size_t h = 1; h < check; ++h) {
        sum += static_cast<std::int64_t>(h) * symbols[h].value;
    }
    // The check character is mandatory: without it a run of noise that happens to start like a symbol decodes.
    if (sum % kCode128Modulus != symbols[check].value) {
        return false;
    }

    std::string widths;
    for (std::size_t i = 0; i < rendered; ++i) {
        for (const int width : Code128Patterns[static_cast<std::size_t>(symbols[i].value)].Widths()) {
            widths.push_back(static_cast<char>('0' + width));
        }
    }
    widths.append(kCode128StopPattern);

    Code128Barcode code;
    code.DecodeWidthString(widths.data());
    if (code.GetConfidence() <= kCode128MinConfidence) {
        return false;
    }
    candidate.SetName("Code 128");
    candidate.SetValue(code.GetText(), code.GetTextLength() - 1);
    candidate.SetConfidence(kGreyConfidence);
    candidate.SetType(kTypeCode128);
    candidate.SetChecksumValid(true);
    return true;
}

std::unique_ptr<Barcode1D> CreateDecoder(std::uint64_t typeBit, const std::vector<float>* profile,
                                         const std::vector<ProfileEdge>* edges, float length) {
    std::unique_ptr<Barcode1D> decoder;
    if (typeBit == kTypeCode128) {
        decoder = std::make_unique<Code128>();
    } else if (typeBit == kTypeEan13) {
        decoder = std::make_unique<EAN13>();
    } else {
        return nullptr;
    }
    decoder->Attach(profile, edges);
    decoder->SetModuleWidth(decoder->EstimateModuleWidth(length));
    return decoder;
}

} // namespace Solvaren::Grayscale1D
