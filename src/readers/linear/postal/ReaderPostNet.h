#pragma once

#include "core/BarcodeResult.h"
#include "core/DecodeOptions.h"
#include "core/ProcessClock.h"
#include "core/ReaderSettings.h"
#include "core/ReaderTable.h"
#include "readers/linear/postal/PostalBars.h"

#include <cstdint>
#include <memory>
#include <span>

struct tagBITMAP;

// PostNet and Planet: rows of full and half bars on a common baseline, found as blobs like the 4-state codes,
// measured pixel by pixel and decoded here (five bars a digit, two of them marked). Only decoded rows become
// results. One object per Read call; the clock, when given, must outlive it.
class ReaderPostNet {
public:
    // The clock that the 15-second processor-time budget reads; clock() without one. The rows found are left in
    // the hand-off slot, when given, for the 4-state read of the same bitmap.
    explicit ReaderPostNet(Solvaren::ProcessClock* clock = nullptr,
                           std::unique_ptr<Solvaren::ReaderHandOff>* handOff = nullptr);

    // Appends one result per decoded row. Always returns 0, also when the budget runs out: what was appended
    // stays.
    int Read(const ReaderSettings& settings, const tagBITMAP& image, Solvaren::BarcodeResultList* out);

    // PostNet (full bars marked) or Planet (half bars marked) by the type bit; bar states 1 full, 0 half.
    // Fills the result's type, name, value, check flag, confidence and skew. False when the bars do not form
    // digits of one of the code's lengths.
    bool DecodeBars(std::span<const Solvaren::PostalBar> bars, std::uint64_t type, Solvaren::BarcodeResult* result);

    // PostNet when most inner bars are half, Planet when most are full, 0 on a tie or with fewer than 32 bars.
    static std::uint64_t ChooseType(std::span<const Solvaren::PostalBar> bars);

private:
    DecodeOptions m_options;
    std::uint64_t m_typeMask = 0;
    Solvaren::ProcessClock* m_clock;
    std::unique_ptr<Solvaren::ReaderHandOff>* m_handOff;
    Solvaren::Deadline m_deadline;
};
