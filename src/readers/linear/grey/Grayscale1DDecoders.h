#pragma once

#include "core/BarcodeResult.h"
#include "readers/linear/grey/Grayscale1DCandidate.h"
#include "readers/linear/grey/Grayscale1DMatch.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace Solvaren::Grayscale1D {

// A grey-level decoder of one symbology over one profile and its edge list, which it reads but does not own.
// Lives for one decode attempt in one thread.
class Barcode1D {
public:
    Barcode1D() = default;
    Barcode1D(const Barcode1D&) = delete;
    Barcode1D& operator=(const Barcode1D&) = delete;
    virtual ~Barcode1D();

    // Sets the symbol starts from the edges of a candidate `length` pixels long; returns the module width in
    // samples, 0 when none was found.
    virtual float EstimateModuleWidth(float length) = 0;
    virtual int GetModulesPerCharacter() const;
    virtual int GetTotalModules() const;
    virtual int GetStartCode() const;
    virtual int GetStopCode() const;
    virtual bool IsStartCode(int value) const;
    virtual bool IsStopCode(int value) const;
    // Fills the candidate and returns true when the symbol decodes; leaves it untouched otherwise.
    virtual bool Decode(BarcodeResult& candidate);

    // The profile and edges to read (either may be null: nothing to read).
    void Attach(const std::vector<float>* profile, const std::vector<ProfileEdge>* edges) noexcept;
    // The module width and the character and window widths that follow from it.
    void SetModuleWidth(float moduleWidth) noexcept;

    float ModuleWidth() const noexcept { return m_moduleWidth; }
    float CharacterWidth() const noexcept { return m_characterWidth; }
    float WindowWidth() const noexcept { return m_windowWidth; }
    std::span<const float> Profile() const noexcept;
    std::span<const ProfileEdge> Edges() const noexcept;
    const std::vector<float>& SymbolStarts() const noexcept { return m_symbolStarts; }

protected:
    // The edges of one polarity, in order.
    std::vector<ProfileEdge> EdgesOfPolarity(int polarity) const;

    float m_moduleWidth = 0;
    float m_characterWidth = 0;
    float m_windowWidth = 0;
    const std::vector<float>* m_profile = nullptr;
    const std::vector<ProfileEdge>* m_edges = nullptr;
    std::vector<float> m_symbolStarts;
};

// EAN-13, and UPC-A read as an EAN-13 with first digit 0.
class EAN13 : public Barcode1D {
public:
    float EstimateModuleWidth(float length) override;
    int GetModulesPerCharacter() const override;
    int GetTotalModules() const override;
    bool Decode(BarcodeResult& candidate) override;

    // The six digits of one half from their estimated starts: side 1 the left half (odd and even parity), side
    // 0 the right half; anchor is where the half's costs are measured from.
    std::vector<SymbolCandidate> DecodeEan13Half(std::span<const float> starts, int side, float anchor,
                                                 float step) const;
};

// Code 128 (GS1-128 included); the text comes from the Code 128 symbology over the recognised values.
class Code128 : public Barcode1D {
public:
    float EstimateModuleWidth(float length) override;
    int GetModulesPerCharacter() const override;
    int GetStopCode() const override;
    bool IsStartCode(int value) const override;
    bool Decode(BarcodeResult& candidate) override;

    // The symbol characters at every symbol start, up to the first stop.
    std::vector<SymbolCandidate> DecodeCode128Symbols(float step) const;
};

// A new decoder for type bit kTypeCode128 or kTypeEan13 over the profile and edges, its module width
// estimated from a candidate `length` pixels long; null for any other bit.
std::unique_ptr<Barcode1D> CreateDecoder(std::uint64_t typeBit, const std::vector<float>* profile,
                                         const std::vector<ProfileEdge>* edges, float length);

// The EAN-13 first digit of each left-half parity pattern (bit i set: left digit i has even parity).
struct Ean13FirstDigit {
    int parityBits;
    int digit;
};
inline constexpr Ean13FirstDigit Ean13FirstDigitTable[10] = {{0, 0},  {52, 1}, {44, 2}, {28, 3}, {50, 4},
                                                             {38, 5}, {14, 6}, {42, 7}, {26, 8}, {22, 9}};

} // namespace Solvaren::Grayscale1D
