#pragma once

#include "core/BarcodeResult.h"
#include "core/DecodeOptions.h"
#include "core/ProcessClock.h"
#include "core/ReaderSettings.h"
#include "core/ReaderTable.h"
#include "readers/linear/postal/PostalBars.h"
#include "symbologies/Barcodes.h"

#include <memory>
#include <span>
#include <string_view>

struct tagBITMAP;

// The 4-state postal codes: Australia Post, Royal Mail, Intelligent Mail and UPU. Rows of bars are found as
// blobs, measured, classified and decoded by the symbology classes, trying the four ways a row may be read.
// One object per Read call; the clock, when given, must outlive it.
class Reader4State {
public:
    // The clock that the 15-second processor-time budget reads; clock() without one. The rows that a PostNet read
    // of the same bitmap left in the hand-off slot, when given, are taken from it and released with this read.
    explicit Reader4State(Solvaren::ProcessClock* clock = nullptr,
                          std::unique_ptr<Solvaren::ReaderHandOff>* handOff = nullptr);

    // Appends one result per located row, decoded or not (then confidence 0, type 0). Always returns 0, also
    // when the budget runs out: what was appended stays.
    int Read(const ReaderSettings& settings, const tagBITMAP& image, Solvaren::BarcodeResultList* out);

    // Picks the symbology for the string's length and the settings' type mask and decodes the string. The
    // decoder, when one was made, is handed back whether or not it decoded; the result is not touched.
    bool DecodeStateString(std::string_view states, Solvaren::BarcodeResult* result, const ReaderSettings& settings,
                           std::unique_ptr<Solvaren::Barcodes>* decoder);

    // Tries the row as read, reversed, with ascenders and descenders exchanged, and both; fills the result
    // from the best decode, or leaves it as it is when none decodes.
    void DecodeRow(std::span<const Solvaren::PostalBar> bars, Solvaren::BarcodeResult& result,
                   const ReaderSettings& settings);

private:
    DecodeOptions m_options;
    Solvaren::ProcessClock* m_clock;
    std::unique_ptr<Solvaren::ReaderHandOff>* m_handOff;
    Solvaren::Deadline m_deadline;
};
