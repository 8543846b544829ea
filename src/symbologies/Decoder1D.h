#pragma once

#include "core/BarcodeResult.h"
#include "core/BarcodeTypes.h"
#include "core/DecodeOptions.h"
#include "core/Histogram.h"
#include "core/IntPoint.h"
#include "symbologies/Barcodes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One barcode's measured elements, bar first and alternating, with the profile level of each: the peak
// height of a bar, the valley level of a space. Built and owned by the trace reader.
struct BarWidthRecord {
    static constexpr int kCapacity = 1000;

    // The barcode's corners; the distance between the first two sizes the width histograms.
    std::array<IntPoint, 4> corners{};
    std::array<float, kCapacity> widths{};
    std::array<int, kCapacity> levels{};
    int maxLevel = 0;
    // Elements in use; a record claiming more than kCapacity is refused.
    int count = 0;
    Solvaren::MeasuredLines lines;
};

// One barcode's width string (one digit per element, in modules), its optional hint string of the same
// length, and the element widths of each scan line behind it.
struct WidthStringRecord {
    std::array<IntPoint, 4> corners{};
    std::string widths;
    std::string hints;
    Solvaren::MeasuredLines lines;
    // Names the content of lines for the decoders it goes to: a decoder that has reversed lines of the same
    // nonzero stamp before reverses them no more. 0 names no content.
    uint64_t linesStamp = 0;
};

namespace Solvaren {

// One candidate set of width classes: class k covers widths lo[k] .. hi[k] pixels around centre[k] and stands
// for value[k] modules. Classes past count are not in use (value -1, limits kUnusedLimit).
struct DecoderBarWidths {
    static constexpr float kUnusedLimit = 32767.0f;

    std::array<float, 4> lo{kUnusedLimit, kUnusedLimit, kUnusedLimit, kUnusedLimit};
    std::array<float, 4> centre{kUnusedLimit, kUnusedLimit, kUnusedLimit, kUnusedLimit};
    std::array<float, 4> hi{kUnusedLimit, kUnusedLimit, kUnusedLimit, kUnusedLimit};
    std::array<int, 4> value{-1, -1, -1, -1};
    int count = 0;
};

using DecoderBarWidthsList = std::vector<DecoderBarWidths>;

// Turns one linear barcode's measurements into a BarcodeResult through one symbology object per enabled
// linear symbology. Lives on the stack of one solving step; one thread at a time.
class Decoder1D {
public:
    // The classifications one record may try, alternatives near class limits included.
    static constexpr int kMaxClassifications = 4096;

    Decoder1D() = default;
    Decoder1D(const Decoder1D&) = delete;
    Decoder1D& operator=(const Decoder1D&) = delete;
    virtual ~Decoder1D();

    // Replaces the symbology objects by those the mask enables, each with a copy of the options.
    void SetSymbologies(uint64_t typeMask, const DecodeOptions& options);
    // The symbology objects and the reading direction as SetSymbologies left them: DecodeWidthStrings on a
    // decoder reset this way decodes as on a new one, without building the symbology objects again.
    void ResetSymbologies();

    // Classifies raw element widths into modules and decodes them. 0, or 9001 when the histogram work
    // fails; the result is filled only when a symbology decoded, but its confidence is scaled by the
    // profile's contrast whenever classes were estimated. Merged elements stay merged in the record; only
    // its count is set back.
    int DecodeBarWidths(BarWidthRecord* record, BarcodeResult* result);
    // Decodes ready width strings (with the hints when the plain strings fail). 0; the result is filled only
    // when a symbology decoded. Both entries pass over an EAN/UPC or add-on reading whose check fails and try
    // on, as if that symbology had not read.
    int DecodeWidthStrings(WidthStringRecord* record, BarcodeResult* result);
    // Copies a decode into the result, whose corners the caller has set.
    void FillResult(Barcodes* symbology, BarcodeResult* result) const;

    uint64_t GetTypeMask() const { return m_typeMask; }
    // The classifications the last DecodeBarWidths tried, alternatives included.
    int GetClassificationCount() const { return m_classifications; }
    // True when the last decode read the record's direction, false when it read it reversed.
    bool IsForward() const { return m_forward; }
    // The symbology objects in the order they are tried: the two-width list, then the multi-width one.
    const std::vector<std::unique_ptr<Barcodes>>& GetTwoWidthSymbologies() const { return m_twoWidth; }
    const std::vector<std::unique_ptr<Barcodes>>& GetMultiWidthSymbologies() const { return m_multiWidth; }

private:
    using SymbologyList = std::vector<std::unique_ptr<Barcodes>>;

    // reversed tells whether m_reversedWidths and m_reversedLines already hold widths and lines reversed; the
    // first symbology that reads backwards makes them. Lines of a nonzero stamp that m_reversedLines already holds
    // reversed are not reversed again.
    Barcodes* TryMeasured(const SymbologyList& list, const std::string& widths, const MeasuredLines& lines,
                          uint64_t linesStamp, bool& reversed);
    Barcodes* TryHinted(const SymbologyList& list, const std::string& widths, const std::string& hints);
    void SetCorners(const std::array<IntPoint, 4>& corners, BarcodeResult* result) const;

    int EstimateWidthClasses(const BarWidthRecord& record, int& quality);
    int CollectClassSets(Histogram& histogram, DecoderBarWidthsList& sets, float scale);
    int BuildClassSets(Histogram& histogram, DecoderBarWidths& set, int start, DecoderBarWidthsList& sets, float scale);
    Barcodes* TryClassSets(const BarWidthRecord& record);
    void AdjustClassLimits(const BarWidthRecord& record);
    Barcodes* Classify(const BarWidthRecord& record, int start, bool twoWidth);
    std::string BuildWidthString(int count) const;

    SymbologyList m_twoWidth;
    SymbologyList m_multiWidth;
    std::array<int, BarWidthRecord::kCapacity> m_elementClasses{};
    // The class index behind each element's value, for the alternatives near class limits.
    std::array<int, BarWidthRecord::kCapacity> m_elementClassIndex{};
    DecoderBarWidthsList m_barSets;
    DecoderBarWidthsList m_spaceSets;
    DecoderBarWidths m_currentBars;
    DecoderBarWidths m_currentSpaces;
    bool m_forward = true;
    // Scratch of TryMeasured and TryHinted: the texts handed to a symbology and the record reversed, their buffers
    // kept from record to record.
    std::string m_widthCopy;
    std::string m_hintCopy;
    std::string m_reversedWidths;
    MeasuredLines m_reversedLines;
    // The stamp of the lines m_reversedLines holds reversed; 0 for lines without one.
    uint64_t m_reversedStamp = 0;
    uint64_t m_typeMask = kAllTypes;
    int m_classifications = 0;
};

} // namespace Solvaren
