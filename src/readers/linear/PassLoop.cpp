/*
 * Drives the reading of one image's barcodes. ReadBarCode repeats passes: DetectBarcode sweeps for
 * the next candidate and tries an average of 20 lines, and a candidate still undecoded goes to
 * ReadSingleBarcode, which reads single lines and then groups of them. ClassifyAndDecode and
 * DecodeGroupedLists pass width texts through DecodeWidthViews to a decoder, while Patch codes are
 * matched here directly; both append to the reader's results. The path, the bar list and the
 * reader's caches are shared by these steps, so a step that moves them for a trial has to put them
 * back.
 */
#include "readers/linear/PassLoop.h"

#include "core/AngleConstants.h"
#include "core/BarcodeResult.h"
#include "core/BarcodeTypes.h"
#include "core/SaturatingCast.h"
#include "readers/linear/BarList.h"
#include "readers/linear/Reader1D.h"
#include "readers/linear/ScanLineResults.h"
#include "readers/linear/ScanParameters.h"
#include "readers/linear/ScanPath.h"
#include "readers/linear/ScanPathRenewal.h"
#include "symbologies/Decoder1D.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

using Solvaren::kCode128Types;
using Solvaren::kTypePatchCode;

// Code 93 and its extended form, Code 128, EAN-13, EAN-8, UPC-A, UPC-E, the add-ons and EAN 128.
constexpr uint64_t kMultiWidthTypes = Solvaren::kTypeCode93 | Solvaren::kTypeCode93Extended | kCode128Types |
                                      Solvaren::kTypeEan13 | Solvaren::kTypeEan8 | Solvaren::kTypeUpcA |
                                      Solvaren::kTypeUpcE | Solvaren::kTypeAdd5 | Solvaren::kTypeAdd2;
// Pins the set to its bits: a changed type constant stops the build instead of silently moving a
// symbology in or out of the multi-width decodes.
static_assert(kMultiWidthTypes == 0x107fc00);
// The 2-of-5 family, BCD matrix, Code 32, Code 39 and its extended form, Codabar.
constexpr uint64_t kTwoWidthTypes =
    Solvaren::kTypeIndustry2of5 | Solvaren::kTypeInterleaved2of5 | Solvaren::kTypeIata2of5 |
    Solvaren::kTypeDatalogic2of5 | Solvaren::kTypeInverted2of5 | Solvaren::kTypeBcdMatrix | Solvaren::kTypeMatrix2of5 |
    Solvaren::kTypeCode32 | Solvaren::kTypeCode39 | Solvaren::kTypeCode39Extended | Solvaren::kTypeCodabar;
static_assert(kTwoWidthTypes == 0x8003ff);
// The largest value a 16-bit threshold can hold; it fills the thresholds of classes that are not
// in use.
constexpr uint16_t kNoLimit = 0xFFFF;
constexpr double kDegreesPerRadian = 180.0 / Solvaren::kPiTo11Places;

using WidthVectors = std::vector<std::vector<uint16_t>>;

// Brings an angle into the range from 0 up to turn. std::fmod keeps the sign of its argument, so
// -30 with a turn of 360 stays -30 and needs the turn added to give 330. An infinite or NaN angle
// becomes 0, so the range tests of the callers always get a number.
double FoldDegrees(double degrees, double turn) {
    if (!std::isfinite(degrees)) {
        return 0;
    }
    degrees = std::fmod(degrees, turn);
    return degrees < 0 ? degrees + turn : degrees;
}

// Angle of P1 -> P2 in radians in image coordinates (y down: an edge pointing straight down is 90 degrees).
double EdgeAngle(const std::array<IntPoint, 4>& c) {
    return std::atan2(static_cast<double>(c[1].y) - c[0].y, static_cast<double>(c[1].x) - c[0].x);
}

// The reading angle: the edge P1 -> P2 turned by the skew, in degrees 0..360.
double ReadingAngle(const ScanPath& path) {
    return FoldDegrees((EdgeAngle(path.Corners) + path.AngleRadians) * kDegreesPerRadian, 360);
}

// Along the reading angle the corners keep their order; across it they start at P4.
std::array<IntPoint, 4> CornersForAngle(const std::array<IntPoint, 4>& c, double angle) {
    // The lower limit of each range belongs to it: 45 and 225 take the turned order, 135 and 315
    // keep the order. At 100 degrees the result is P4, P1, P2, P3, so the edge from the first to
    // the second corner is then the former P4 -> P1.
    if (angle < 45 || angle >= 315 || (angle >= 135 && angle < 225)) {
        return c;
    }
    return {c[3], c[0], c[1], c[2]};
}

void SetName(ScanPath& path, const char* name) {
    // std::strncpy writes no NUL when the name fills the space it is given. Clearing first and
    // copying one character less than the size keeps the name terminated, and leaves nothing of a
    // longer earlier name behind.
    path.Name.fill(0);
    std::strncpy(path.Name.data(), name, path.Name.size() - 1);
}

// Stops at the top of the 16-bit range: 65533 raised by 5 gives 65535, where a plain addition
// would wrap round to 2 and turn a high floor into a low one.
uint16_t RaiseBy(uint16_t value, int by) {
    return static_cast<uint16_t>(std::min(int{value} + by, 0xFFFF));
}

// Acts only when Reverse180 is exactly 1, and wraps once: 270 becomes 450 and then 90. It must run
// once per decoded barcode, as a second call would turn the angle back.
void AddHalfTurnWhenReversed(ScanPath& path) {
    if (path.Reverse180 == 1) {
        path.AngleDegrees += 180;
        if (path.AngleDegrees >= 360) {
            path.AngleDegrees -= 360;
        }
    }
}

// The text up to its terminating NUL (or the buffer's end), read where it stands.
std::string_view TextOf(const std::vector<char>& buffer) {
    const auto end = std::find(buffer.begin(), buffer.end(), '\0');
    return std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.begin()));
}

// The classification of a path, kept while ClassifyAndDecode tries other splits.
struct Classification {
    uint16_t types;
    uint16_t bars;
    uint16_t spaces;
    std::array<uint16_t, 3> barThresholds;
    std::array<uint16_t, 3> spaceThresholds;

    static Classification Of(const ScanPath& path) {
        return {path.BarTypeCount, path.BarClassCount, path.SpaceClassCount, path.BarThresholds, path.SpaceThresholds};
    }
    // Puts back the counts and thresholds only. The path's width text is not part of the record,
    // so after a search it is still the one built for the last split.
    void RestoreInto(ScanPath& path) const {
        path.BarTypeCount = types;
        path.BarClassCount = bars;
        path.SpaceClassCount = spaces;
        path.BarThresholds = barThresholds;
        path.SpaceThresholds = spaceThresholds;
    }
};

// Leaves the first threshold of each colour alone: it is the single boundary between narrow and
// wide, and ClassifyAndDecode sets it for each split it tries.
void SwitchToTwoClasses(ScanPath& path) {
    path.BarTypeCount = path.BarClassCount = path.SpaceClassCount = 2;
    path.BarThresholds[1] = path.BarThresholds[2] = kNoLimit;
    path.SpaceThresholds[1] = path.SpaceThresholds[2] = kNoLimit;
}

// Up to three threshold triples, held in place: a classification asks for them once per triple it tries.
struct Triples {
    std::array<std::array<uint16_t, 3>, 3> items{};
    std::size_t count = 0;

    const std::array<uint16_t, 3>* begin() const noexcept { return items.data(); }
    const std::array<uint16_t, 3>* end() const noexcept { return items.data() + count; }
};

// The threshold triples that read the wider classes of one colour as 2, 3 or 4 modules.
Triples BarTriples(uint16_t classes, const std::array<uint16_t, 3>& t) {
    // A repeated threshold leaves no room for the class between. With t[0] = 12 the triples are
    // {12, none, none}, {12, 12, none} and {12, 12, 12}, so a width beyond 12 is read as 2, 3 or 4
    // modules in turn.
    if (classes == 2) {
        return {{{{t[0], kNoLimit, kNoLimit}, {t[0], t[0], kNoLimit}, {t[0], t[0], t[0]}}}, 3};
    }
    if (classes == 3) {
        return {{{{t[0], t[1], kNoLimit}, {t[0], t[1], t[1]}}}, 2};
    }
    return {{{t}}, 1};
}

Triples SpaceTriples(uint16_t classes, const std::array<uint16_t, 3>& t) {
    if (classes == 2) {
        return {{{{t[0], kNoLimit, kNoLimit}, {t[0], t[0], kNoLimit}, {t[0], t[0], t[0]}}}, 3};
    }
    // Three space classes have one reading more than three bar classes: {t[0], t[0], t[1]} takes
    // the middle class as 3 modules and the widest as 4. Two bar classes with three space classes
    // therefore make 3 * 3 = 9 combinations. Other class counts use their thresholds as they are.
    if (classes == 3) {
        return {{{{t[0], t[1], kNoLimit}, {t[0], t[1], t[1]}, {t[0], t[0], t[1]}}}, 3};
    }
    return {{{t}}, 1};
}

// More than four types give null, which tells the callers to keep the name the path already has.
const char* UndecodedName(uint16_t types) {
    switch (types) {
    case 0:
    case 1:
        return "Barcode with less than 2 Bartypes";
    case 2:
        return "Unknown 2-Bartype Code";
    case 3:
        return "Unknown 3-Bartype Code";
    case 4:
        return "Unknown 4-Bartype Code";
    default:
        return nullptr;
    }
}

// The statuses after which ReadSingleBarcode goes on to the next line without classifying.
// kPassCode128Read is not among them, since such a line has a width text worth decoding.
bool IsLineFailure(int status) {
    return status == kWidthLimitsRejected || status == kLineNotRead || status == kPassOutOfRange ||
           status == kTooManyBars || status == kLineRejected;
}

// The text cut to the length of the width text it goes with.
std::string CutTo(const std::string& text, std::size_t length) {
    // std::strlen stops at the first NUL, so padding inside the string is dropped as well: four
    // characters followed by two NULs, cut to a length of 6, give four characters.
    return text.substr(0, std::min(length, std::strlen(text.c_str())));
}

// Building a decoder costs far more than most decodes: one per type mask and read, reset between uses.
Solvaren::Decoder1D& WidthDecoderFor(Reader1D& reader, uint64_t typeMask) {
    // A linear search is enough, as a read uses few distinct masks. The list holds its decoders by
    // pointer, so a returned reference stays good when a later mask makes the list grow.
    for (auto& [mask, decoder] : reader.WidthDecoders) {
        if (mask == typeMask) {
            decoder->ResetSymbologies();
            return *decoder;
        }
    }
    auto decoder = std::make_unique<Solvaren::Decoder1D>();
    decoder->SetSymbologies(typeMask, reader.Options);
    return *reader.WidthDecoders.emplace_back(typeMask, std::move(decoder)).second;
}

} // namespace

// Records a located barcode that no decoder could read, with type 0, an empty name and a
// confidence of 30. The folded angle serves only to choose the corner order; 45 and 135 themselves
// both take the turned order.
void AppendUndecodedResult(Reader1D& reader, const ScanPath& path) {
    const std::array<IntPoint, 4>& c = path.Corners;
    const double a = FoldDegrees((EdgeAngle(c) - path.AngleRadians) * kDegreesPerRadian, 180);
    auto result = std::make_unique<Solvaren::BarcodeResult>();
    result->SetType(0);
    result->SetName("");
    result->SetConfidence(30);
    result->SetSkew(0);
    if (a < 45 || a > 135) {
        result->SetPoints(c[0], c[1], c[2], c[3]);
    } else {
        result->SetPoints(c[3], c[0], c[1], c[2]);
    }
    reader.Results.push_back(std::move(result));
}

namespace {

// DecodeWidthText on texts already measured: the path's own width text is taken without a copy, as the record
// is filled from it before anything can change it.
int DecodeWidthViews(Reader1D& reader, ScanPath& path, uint64_t typeMask, std::string_view widthText,
                     std::string_view hintText, const WidthVectors& lines, bool forward) {
    // The mask is often the reader's mask cut down to one family, so it is 0 when no type of that
    // family is wanted; leaving here spares the record and the decoder.
    if (typeMask == 0 || widthText.empty()) {
        return kPassNotDecoded;
    }
    double h = 0;
    // While a WidthRecordLinesHold is active the first decode works out the angle and the later
    // ones reuse it. Without a hold the known flag stays false, so the angle is taken from the
    // current corners each time. Corners must therefore not move during a hold.
    if (reader.HoldsWidthRecordLines && reader.HeldReadingAngleKnown) {
        h = reader.HeldReadingAngle;
    } else {
        h = ReadingAngle(path);
        reader.HeldReadingAngle = h;
        reader.HeldReadingAngleKnown = reader.HoldsWidthRecordLines;
    }
    // The text is turned round when the line's direction and the reading angle disagree. At 10
    // degrees a forward line is kept and a backward one reversed; at 200 degrees it is the other
    // way about.
    const bool againstAngle = h >= 135 && h < 315;
    const bool reversed = forward == againstAngle;
    // The reader's record is filled anew: its buffers outlive the call. Reversed texts and lines are copied
    // backwards.
    WidthStringRecord& record = reader.WidthRecord;
    const auto fill = [reversed](auto& to, auto begin, auto end) {
        if (reversed) {
            to.assign(std::make_reverse_iterator(end), std::make_reverse_iterator(begin));
        } else {
            to.assign(begin, end);
        }
    };
    fill(record.widths, widthText.begin(), widthText.end());
    fill(record.hints, hintText.begin(), hintText.end());
    // The copy of the lines is reused only for the same list in the same direction. Outside a hold
    // the stored address is null, so the test succeeds and the lines are copied each time. The
    // address alone identifies the list, so its content must not change during a hold.
    if (reader.WidthRecordLinesFrom != &lines || reader.WidthRecordLinesReversed != reversed) {
        record.lines.resize(lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::vector<uint16_t>& line = lines[i];
            // A zero ends a line: {12, 5, 9, 0, 0} is copied as three widths. Reversing must also
            // start from there, or the padding would come first.
            fill(record.lines[i], line.begin(), std::find(line.begin(), line.end(), uint16_t{0}));
        }
        // Marks this filling of the lines with a number not used before, so that two fillings can
        // be told apart without comparing their widths.
        record.linesStamp = ++reader.WidthRecordFills;
        if (reader.HoldsWidthRecordLines) {
            reader.WidthRecordLinesFrom = &lines;
            reader.WidthRecordLinesReversed = reversed;
        }
    }
    record.corners = CornersForAngle(path.Corners, h);

    // Different splits can produce the same text, and a failed decode gives the same answer again.
    // Looking the record up by mask and content first skips the decoder; failures are added below,
    // successes are not.
    if (reader.FailedDecodes.Contains(typeMask, record)) {
        return kPassNotDecoded;
    }
    Solvaren::BarcodeResult result;
    WidthDecoderFor(reader, typeMask).DecodeWidthStrings(&record, &result);
    if (result.GetConfidence() <= 0) {
        reader.FailedDecodes.Add(typeMask, record);
        return kPassNotDecoded;
    }
    auto copy = std::make_unique<Solvaren::BarcodeResult>(result);
    // Scales by the path's factor in percent: a confidence of 80 at a factor of 90 becomes 72. A
    // factor of 100 or more leaves the decoder's value alone.
    if (path.ConfidenceFactor < 100) {
        copy->SetConfidence(copy->GetConfidence() * path.ConfidenceFactor / 100);
    }
    reader.Results.push_back(std::move(copy));
    return 0;
}

} // namespace

int DecodeWidthText(Reader1D& reader, ScanPath& path, uint64_t typeMask, const char* widths, const char* hints,
                    const WidthVectors& lines, bool forward) {
    return DecodeWidthViews(reader, path, typeMask, widths != nullptr ? widths : "", hints != nullptr ? hints : "",
                            lines, forward);
}

int DecodeWithTexts(Reader1D& reader, ScanPath& path, const char* widths, const char* hints, const WidthVectors& lines,
                    bool forward) {
    return DecodeWidthText(reader, path, reader.TypeMask, widths, hints, lines, forward);
}

int DecodeMultiWidth(Reader1D& reader, ScanPath& path, const WidthVectors& lines, bool forward) {
    return DecodeWidthViews(reader, path, reader.TypeMask & kMultiWidthTypes, TextOf(path.WidthText), {}, lines,
                            forward);
}

int DecodeTwoWidth(Reader1D& reader, ScanPath& path, const WidthVectors& lines, bool forward) {
    return DecodeWidthViews(reader, path, reader.TypeMask & kTwoWidthTypes, TextOf(path.WidthText), {}, lines, forward);
}

// Tests the one shape a Patch code can have: seven elements, four bars in two widths and three
// spaces in one. The counts and lengths of the path are checked first; then the collected lines
// are averaged position by position, and the averages must confirm that shape.
bool IsPatchcode(ScanPath& path, const BarList& bars) {
    const double span = PointDistance(bars.Start, bars.End);
    if (span > 1.4 * path.BarsLength || path.LineSpan < path.BarsLength || path.WidthTextLength() != 7 ||
        path.BarClassCount != 2 || path.SpaceClassCount != 1 || path.BarCount != 4.0f || path.SpaceCount != 3.0f ||
        path.PatchBarPattern() != 2) {
        return false;
    }
    if (bars.EdgeVectors.empty()) {
        return false;
    }
    std::size_t n = bars.EdgeVectors.front().size();
    // ReadSingleBarcode sets Busy around its call of ClassifyAndDecode, which limits the averages
    // to the seven elements of a Patch code. Otherwise later positions also count towards the
    // narrowest width and the number of wide elements below.
    if (bars.Busy != 0 && n > 7) {
        n = 7;
    }
    std::vector<double> averages;
    for (std::size_t position = 0; position < n; ++position) {
        int64_t sum = 0;
        int64_t contributing = 0;
        for (const std::vector<uint16_t>& line : bars.EdgeVectors) {
            // A line of more than eight elements is no Patch code line; a shorter one adds only what it holds.
            if ((line.size() >= 9 && line[8] != 0) || position >= line.size()) {
                continue;
            }
            sum += line[position];
            ++contributing;
        }
        // Ends at the first position where no line holds ink or space. It also covers the case
        // that no line contributed, where the division below would have a divisor of 0.
        if (sum == 0) {
            break;
        }
        averages.push_back(std::floor(static_cast<double>(sum) / static_cast<double>(contributing) + 0.5));
    }
    if (averages.size() < 7) {
        return false;
    }
    // Even positions are bars and odd ones spaces. Sorting puts the two narrow bars before the two
    // wide ones, so each pair can be compared by itself: 5, 5, 12, 14 passes, because 12 / 14 is
    // about 0.86 and may fall to 0.8.
    std::array<double, 4> barAverages{averages[0], averages[2], averages[4], averages[6]};
    std::sort(barAverages.begin(), barAverages.end());
    // A bar that averages to nothing (lines that miss it) is no Patch bar.
    if (barAverages[0] <= 0) {
        return false;
    }
    const double m = *std::min_element(averages.begin(), averages.end());
    const double widestBar = barAverages[3];
    const double widestSpace = std::max({averages[1], averages[3], averages[5]});
    if (std::fabs(barAverages[0] / barAverages[1] - 1) > 0.2 || std::fabs(barAverages[2] / barAverages[3] - 1) > 0.2) {
        return false;
    }
    // An element is wide from 2.5 times the narrowest average on: with a narrowest of 4 that means
    // 10 or more. More than three such elements, or a space much wider than the widest bar, rule
    // the pattern out.
    const auto wide = std::count_if(averages.begin(), averages.end(), [m](double a) { return a >= 2.5 * m; });
    return wide <= 3 && widestSpace <= 1.6 * widestBar;
}

// Matches and records a Patch code without a width decoder, from the bar pattern in PatchText. The
// text must hold at least five characters, because four are turned and copied here and the value
// takes in a NUL after them.
int DecodePatchcode(Reader1D& reader, ScanPath& path, BarList& bars) {
    if (!IsPatchcode(path, bars) || path.PatchText.size() < 5) {
        return kPassNotDecoded;
    }
    const int64_t dx = int64_t{bars.End.x} - bars.Start.x;
    const int64_t dy = int64_t{bars.End.y} - bars.Start.y;
    // The line ran against the image axis it mostly follows, that is upwards or to the left, so
    // its pattern is read backwards: "1100" becomes "0011". On equal extents the x direction
    // decides.
    if ((std::llabs(dy) > std::llabs(dx) && dy < 0) || (std::llabs(dy) <= std::llabs(dx) && dx < 0)) {
        std::reverse(path.PatchText.begin(), path.PatchText.begin() + 4);
        // Gives 1 for direction 0 and 0 for direction 1, and AddHalfTurnWhenReversed acts only on
        // 1. A turned pattern therefore adds the half turn in a row sweep but not in a column
        // sweep.
        path.Reverse180 = static_cast<int16_t>(1 - static_cast<int>(path.Direction));
    }
    const std::string pattern(path.PatchText.begin(), path.PatchText.begin() + 4);
    // These two patterns lose a quarter turn when the angle lies near the vertical, so 92 becomes
    // 2. The pattern is compared after the reversal above, so the steps cannot change places.
    if ((pattern == "1100" || pattern == "1010") && path.AngleDegrees > 75 && path.AngleDegrees < 105) {
        path.AngleDegrees -= 90;
    }
    path.TypeBit = kTypePatchCode;
    SetName(path, "Patchcode");

    auto result = std::make_unique<Solvaren::BarcodeResult>();
    result->SetName("Patchcode");
    result->SetType(kTypePatchCode);
    // The value counts the pattern's NUL: four characters and a length of 5.
    result->SetValue(pattern.c_str(), 5);
    result->SetPoints(path.Corners[0], path.Corners[1], path.Corners[2], path.Corners[3]);
    result->SetConfidence(std::min<int>(path.ConfidenceFactor, 100));
    result->SetSkew(Solvaren::TruncToInt(path.AngleDegrees));
    result->SetChecksumValid(false);
    reader.Results.push_back(std::move(result));
    return 0;
}

// The lines of one classification do not change between its decodes, so the record's lines are filled at its
// first decode only, and its reading angle taken once; decodes outside a classification take both every time.
class WidthRecordLinesHold {
public:
    // Clears the remembered address at both ends of the hold. A list of another classification may
    // lie at the same address, and without the clearing its lines would be taken for those already
    // in the record.
    explicit WidthRecordLinesHold(Reader1D& reader) : m_reader(reader) { Release(true); }
    ~WidthRecordLinesHold() { Release(false); }
    // A copy would end the hold in its destructor while the first object still relies on it, so
    // copying is ruled out.
    WidthRecordLinesHold(const WidthRecordLinesHold&) = delete;
    WidthRecordLinesHold& operator=(const WidthRecordLinesHold&) = delete;

private:
    void Release(bool hold) {
        m_reader.HoldsWidthRecordLines = hold;
        m_reader.WidthRecordLinesFrom = nullptr;
        m_reader.HeldReadingAngleKnown = false;
    }
    Reader1D& m_reader;
};

// Tries to decode the bars under several readings of their width classes, cheapest first: the text
// as it stands, then each narrow and wide split, then each reading as 1 to 4 modules. It returns 0
// at the first success, leaving the path in the classification that worked. On failure the
// thresholds and counts of the caller are back, but the width text may be that of the last trial.
int ClassifyAndDecode(Reader1D& reader, ScanPath& path, const ScanParameters&, BarList& bars, bool forward) {
    const WidthRecordLinesHold hold(reader);
    const Classification kept = Classification::Of(path);
    const WidthVectors& lines = bars.EdgeVectors;
    // The bars stay the same between the splits, so the rebuilds of the width text below share
    // this one reading.
    ScanPath::EdgeToEdgeReading edgeToEdge;

    bool searchTwo = false;
    bool searchFour = false;
    if (kept.types == 2) {
        // Patch codes are tried only when they are the sole type asked for; with any other type in
        // the mask this branch is skipped.
        if (reader.TypeMask == kTypePatchCode && DecodePatchcode(reader, path, bars) == 0) {
            return 0;
        }
        SwitchToTwoClasses(path);
        if (kept.bars <= 1) {
            // One bar class: only the space split is known, so it is read once as it stands.
            const std::array<uint16_t, 3> bar = path.BarThresholds;
            const std::array<uint16_t, 3> space = path.SpaceThresholds;
            kept.RestoreInto(path);
            path.BarThresholds[0] = bar[0];
            path.SpaceThresholds[0] = space[0];
            if (DecodeTwoWidth(reader, path, lines, forward) == 0) {
                return 0;
            }
        } else {
            searchTwo = true;
        }
    } else {
        // Counts of 0, 1, 3 and 4 land here and decode the text already built. Five or more types
        // fit no family as they are, so they go straight on to the splits.
        if (kept.types <= 4 && DecodeMultiWidth(reader, path, lines, forward) == 0) {
            return 0;
        }
        if (kept.bars > 1 && kept.spaces > 1) {
            SwitchToTwoClasses(path);
            searchTwo = true;
        }
    }

    if (searchTwo) {
        bool tried = false;
        // A colour with n classes has n - 1 boundaries, of which at most three are stored. Each
        // pair of a bar and a space boundary is one split: three bar classes and two space classes
        // give two trials, and four of each give nine.
        for (uint16_t i = 1; i < kept.bars && i <= 3; ++i) {
            path.BarThresholds[0] = kept.barThresholds[i - 1];
            for (uint16_t j = 1; j < kept.spaces && j <= 3; ++j) {
                path.SpaceThresholds[0] = kept.spaceThresholds[j - 1];
                tried = true;
                path.BuildWidthText(bars, reader.TypeMask, &edgeToEdge);
                if (DecodeTwoWidth(reader, path, lines, forward) == 0) {
                    return 0;
                }
            }
        }
        // The last boundary tried stays in the first threshold while everything else goes back to
        // the caller's classification.
        const uint16_t bar1 = path.BarThresholds[0];
        const uint16_t space1 = path.SpaceThresholds[0];
        kept.RestoreInto(path);
        path.BarThresholds[0] = bar1;
        path.SpaceThresholds[0] = space1;
        // Nothing was tried when there is just one space class, because the inner loop then has no
        // boundary to run over. The width text has not been rebuilt in that case, so the caller's
        // text gets its one decode here.
        if (!tried && DecodeTwoWidth(reader, path, lines, forward) == 0) {
            return 0;
        }
        searchFour = kept.spaces >= 2;
    }

    // Reads the same bars as a code of up to four module widths, for every pairing of the
    // threshold triples. The triples come from the kept thresholds, since the search for two
    // widths has overwritten those of the path.
    if (searchFour) {
        for (const auto& barTriple : BarTriples(kept.bars, kept.barThresholds)) {
            for (const auto& spaceTriple : SpaceTriples(kept.spaces, kept.spaceThresholds)) {
                path.BarTypeCount = 4;
                path.BarThresholds = barTriple;
                path.SpaceThresholds = spaceTriple;
                path.BuildWidthText(bars, reader.TypeMask, &edgeToEdge);
                if (DecodeMultiWidth(reader, path, lines, forward) == 0) {
                    return 0;
                }
            }
        }
        kept.RestoreInto(path);
    }

    // The name goes by the type count on entry, not by that of a trial, so the caller sees what
    // the bars were first classified as.
    path.TypeBit = 0;
    if (const char* name = UndecodedName(kept.types)) {
        SetName(path, name);
    }
    return kPassNotDecoded;
}

// Decodes averaged groups of scan lines with the reader's full type mask. Each list is tried
// twice: with its own width text and hints, then with the class digits and deviation codes of its
// group. The vectors run in parallel, so the count is cut to the shorter of them, and a list whose
// format cannot be calculated is passed over without ending the search.
int DecodeGroupedLists(Reader1D& reader, ScanPath& path, std::vector<BarList>& lists,
                       const std::vector<GroupWidthText>& texts, uint16_t count) {
    const std::size_t n = std::min({std::size_t{count}, lists.size(), texts.size()});
    for (std::size_t i = 0; i < n; ++i) {
        BarList& list = lists[i];
        if (reader.CalculateBarcodeFormat(path, list) != 0) {
            continue;
        }
        const bool forward = list.Reversed == 0;
        // The hints belong to the width text position by position, so they are cut to its length.
        // The text is copied because it is handed on as a C string.
        const std::string widths(TextOf(path.WidthText));
        const std::string hints = CutTo(list.HintText, widths.size());
        int status = DecodeWithTexts(reader, path, widths.c_str(), hints.c_str(), list.EdgeVectors, forward);
        if (status != 0) {
            const GroupWidthText& text = texts[i];
            const std::string digits = CutTo(text.ClassDigits, text.ClassDigits.size());
            const std::string codes = CutTo(text.DeviationCodes, digits.size());
            status = DecodeWithTexts(reader, path, digits.c_str(), codes.c_str(), list.EdgeVectors, forward);
        }
        if (status == 0) {
            AddHalfTurnWhenReversed(path);
            return 0;
        }
    }
    return kPassNotDecoded;
}

// Averaged lines that overflow a BarList: barcode images give none, a noise page a few dozen, a page of one
// fine pattern one per candidate and more.
constexpr int64_t kOverfullLineBudget = 256;

namespace {

// Where averaged lines run: the corners turned to the reading angle, and whether the lines start from the
// second corner, the one nearer the list's start.
struct AveragingPlace {
    // Members are initialised in the order they are declared: the corners are built from the
    // angle, and fromSecond compares the finished corners. Changing the order of the declarations
    // would read values not yet set.
    double angle;
    std::array<IntPoint, 4> corners;
    bool fromSecond;

    AveragingPlace(const ScanPath& path, const BarList& bars)
        : angle(ReadingAngle(path)), corners(CornersForAngle(path.Corners, angle)),
          fromSecond(PointDistance(bars.Start, corners[1]) < PointDistance(bars.Start, corners[0])) {}
};

// Whether the averaged widths reached ClassifyAndDecode, and the name it gives when it decodes nothing (null:
// it keeps the name as it was).
struct AveragedClassification {
    bool classified = false;
    const char* name = nullptr;
};

// Walks a number of parallel lines across the barcode, merges them into one sequence of widths by
// majority and classifies that. Corners, ends, flags, floors and extremes are put back at the end;
// the merged widths, the kept lines, the histograms and the classification stay in the path and
// the bar list, which AverageScanLines relies on when it stores an outcome.
int AverageScanLinesOnce(Reader1D& reader, const tagBITMAP& image, ScanPath& path, ScanParameters& params,
                         BarList& bars, int lines, const AveragingPlace& place,
                         AveragedClassification& classification) {
    // What the lines below move and what is put back afterwards.
    const std::array<IntPoint, 4> corners = path.Corners;
    const std::array<IntPoint, 4> altCorners = path.AltCorners;
    const IntPoint barsStart = path.BarsStart;
    const IntPoint barsEnd = path.BarsEnd;
    const IntPoint listStart = bars.Start;
    const IntPoint listEnd = bars.End;
    const uint16_t minSpace = bars.MinSpace, maxSpace = bars.MaxSpace, minBar = bars.MinBar, maxBar = bars.MaxBar;
    const uint16_t flags = path.Flags;
    const uint16_t maxSpaceWidth = path.MaxSpaceWidth, maxBarWidth = path.MaxBarWidth;
    const uint16_t spaceFloor = path.SpaceLimitFloor, barFloor = path.BarLimitFloor;
    path.SpaceLimitFloor = RaiseBy(spaceFloor, 5);
    path.BarLimitFloor = RaiseBy(barFloor, 5);

    const double g = place.angle;
    const std::array<IntPoint, 4>& c = place.corners;
    path.Corners = c;
    path.AltCorners = c;
    // The low bit becomes the forward argument of ClassifyAndDecode. At 10 degrees a start from
    // the first corner gives 1, and a start from the second corner flips it to 0, so the text is
    // turned round for decoding.
    path.Flags = g < 135 || g >= 315 ? 1 : 0;

    // Lines run from the side nearer the list's start across the bars, spread evenly over the other side.
    IntPoint from = c[0], to = c[1], spreadFrom = c[0], spreadTo = c[3];
    if (place.fromSecond) {
        path.Flags ^= 1;
        from = c[1];
        to = c[0];
        spreadFrom = c[1];
        spreadTo = c[2];
    }
    // Dividing by the number of lines puts the first line on the near edge and the last one step
    // short of the far edge: 20 lines over 200 pixels start at 0, 10 and so on up to 190.
    const double stepX = (static_cast<double>(spreadTo.x) - spreadFrom.x) / lines;
    const double stepY = (static_cast<double>(spreadTo.y) - spreadFrom.y) / lines;

    // A kept line's width under way: the widths after it, how much of it is left and its colour.
    struct Cursor {
        const uint16_t* next;
        const uint16_t* end;
        uint32_t left;
        int colour;
    };
    // At most one kept line per line walked: room for all of them at once rather than growing as they come.
    WidthVectors kept;
    std::vector<int16_t> startColours;
    kept.reserve(static_cast<std::size_t>(lines));
    startColours.reserve(static_cast<std::size_t>(lines));
    for (int i = 0; i < lines; ++i) {
        const IntPoint start(Solvaren::TruncToInt(from.x + i * stepX), Solvaren::TruncToInt(from.y + i * stepY));
        const IntPoint end(Solvaren::TruncToInt(to.x + i * stepX), Solvaren::TruncToInt(to.y + i * stepY));
        bars.Start = start;
        path.BarsStart = start;
        // No fill of the widths: the walk writes every width below the count it sets before it reads one.
        bars.ElementCount = 0;
        bars.MinSpace = bars.MinBar = 0xFFFF;
        bars.MaxSpace = bars.MaxBar = 0;
        bars.End = start;
        const int walk = reader.DetBarTypes(image, path, params, bars);
        // A line with too many bars is dropped like other failures but also counted, as
        // ReadBarCode gives up on the image once the count reaches its budget.
        if (walk == kTooManyBars) {
            ++reader.OverfullLines;
        }
        if (walk != 0) {
            continue;
        }
        // The walk must stop within 10 pixels of the expected corner line in both x and y. A line
        // that ended early or ran past the barcode would shift all widths merged after that point.
        if (std::llabs(int64_t{bars.End.x} - end.x) > 10 || std::llabs(int64_t{bars.End.y} - end.y) > 10) {
            continue;
        }
        const std::size_t count = bars.CountedElements();
        if (count == 0) {
            continue;
        }
        kept.emplace_back(bars.Widths.begin(), bars.Widths.begin() + static_cast<std::ptrdiff_t>(count));
        startColours.push_back(bars.StartColour);
    }
    // Every line is kept by now: the cursors point into widths that stay where they are.
    std::vector<Cursor> cursors;
    cursors.reserve(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const std::vector<uint16_t>& line = kept[i];
        cursors.push_back({line.data() + 1, line.data() + line.size(), line[0], startColours[i]});
    }

    // One sequence from all kept lines: each stretch goes to the colour most lines show there.
    const std::size_t capacity = params.ElementCapacity();
    std::vector<uint16_t> merged(capacity, 0);
    std::size_t j = 0;
    int previous = 0;
    // A line that begins with a zero width has nothing to give and would make the least width 0,
    // so that the merge below could not move on.
    std::erase_if(cursors, [](const Cursor& k) { return k.left == 0; });
    // The least width left among the cursors and the sum of their colours; each step's pass over the cursors
    // takes them for the next step as it moves the cursors and drops those at their line's end.
    uint32_t m = UINT32_MAX;
    int64_t colours = 0;
    for (const Cursor& k : cursors) {
        m = std::min(m, k.left);
        colours += k.colour;
    }
    while (!cursors.empty() && capacity > 1) {
        const int64_t n = static_cast<int64_t>(cursors.size());
        // Rounds the mean colour, with ties going to 1: three of five lines give 11 / 10 = 1, two
        // of five give 9 / 10 = 0, and two of four give 8 / 8 = 1.
        const int v = static_cast<int>((n + 2 * colours) / (2 * n));
        // Since previous starts at 0, a sequence whose majority opens with colour 1 moves to index
        // 1 at once and leaves a width of 0 at the front. Such a sequence is not classified
        // further down.
        if (v != previous) {
            ++j;
            previous = v;
        }
        // Stops before the last slot, which stays 0 and so ends the widths for the count below.
        if (j >= capacity - 1) {
            break;
        }
        merged[j] = static_cast<uint16_t>(std::min<uint32_t>(uint32_t{merged[j]} + m, 0xFFFF));
        const uint32_t step = m;
        m = UINT32_MAX;
        colours = 0;
        std::size_t staying = 0;
        for (std::size_t at = 0; at < cursors.size(); ++at) {
            Cursor& k = cursors[at];
            k.left -= step;
            if (k.left == 0) {
                k.colour ^= 1;
                // The colour changes with each element. A zero width or the end of the line leaves
                // nothing, and the cursor is then dropped, so shorter lines stop voting while the
                // others go on.
                k.left = k.next < k.end ? *k.next++ : 0;
            }
            if (k.left != 0) {
                m = std::min(m, k.left);
                colours += k.colour;
                // Closes the gaps left by dropped cursors within the same vector and in the same
                // order; the resize after the loop cuts off the rest.
                if (staying != at) {
                    cursors[staying] = k;
                }
                ++staying;
            }
        }
        cursors.resize(staying);
    }

    bars.Widths = std::move(merged);
    bars.EdgeVectors = std::move(kept);
    std::size_t count = 1;
    while (count < bars.Widths.size() && bars.Widths[count] != 0) {
        ++count;
    }
    bars.ElementCount = static_cast<uint16_t>(std::min<std::size_t>(count, capacity));

    int status = kPassNothingFound;
    // The first width must be real: it is 0 when no line was kept or when the sequence opened with
    // the other colour. The status then stays at nothing found and the classification unmarked, so
    // the memo stores nothing for it.
    if (!bars.Widths.empty() && bars.Widths[0] != 0) {
        bars.UpdateExtremes();
        bars.BuildWidthHistograms();
        reader.EstimateWidthLimitsFromPeaks(path, bars);
        reader.RefineWidthLimits(path, bars);
        // The valley limits, found last, are the ones the width text is built from.
        reader.DetermineWidthLimits(path, bars);
        path.BuildWidthText(bars, reader.TypeMask);
        // Taken before ClassifyAndDecode, which changes the type count during its trials. This is
        // the name that call sets when it fails, and a remembered outcome sets it again.
        classification = {true, UndecodedName(path.BarTypeCount)};
        if (ClassifyAndDecode(reader, path, params, bars, (path.Flags & 1) != 0) == 0) {
            status = kPassDeciphered;
        }
    }

    path.Corners = corners;
    path.AltCorners = altCorners;
    path.BarsStart = barsStart;
    path.BarsEnd = barsEnd;
    bars.Start = listStart;
    bars.End = listEnd;
    bars.MinSpace = minSpace;
    bars.MaxSpace = maxSpace;
    bars.MinBar = minBar;
    bars.MaxBar = maxBar;
    path.Flags = flags;
    path.MaxSpaceWidth = maxSpaceWidth;
    path.MaxBarWidth = maxBarWidth;
    path.SpaceLimitFloor = spaceFloor;
    path.BarLimitFloor = barFloor;
    return status;
}

// Copies what an averaging run that decoded nothing leaves behind in the path and the bar list. It
// has to match ApplyAveragedOutcome field by field: a field added to one and not to the other
// would make a remembered run differ from a real one.
AveragedLinesOutcome AveragedOutcomeOf(const ScanPath& path, const BarList& bars, int64_t overfullLines,
                                       const char* name) {
    AveragedLinesOutcome o;
    o.sums = {path.BarCount, path.SpaceCount, path.BarWidthSum, path.SpaceWidthSum};
    o.spaceWidthLimit = path.SpaceWidthLimit;
    o.barWidthLimit = path.BarWidthLimit;
    o.length = bars.Length;
    o.extent = bars.Extent;
    o.elementCount = bars.ElementCount;
    o.barTypeCount = path.BarTypeCount;
    o.barClassCount = path.BarClassCount;
    o.spaceClassCount = path.SpaceClassCount;
    o.barThresholds = path.BarThresholds;
    o.spaceThresholds = path.SpaceThresholds;
    o.name = name;
    o.overfullLines = overfullLines;
    o.widths = bars.Widths;
    o.lines = bars.EdgeVectors;
    o.spaceHistogram = bars.SpaceWidthHistogram;
    o.barHistogram = bars.BarWidthHistogram;
    o.widthText = path.WidthText;
    return o;
}

// Leaves the path, the bars and the reader as the remembered run did, including the cleared
// TypeBit of a failed classification. The order of the four sums is fixed by AveragedOutcomeOf:
// bar count, space count, bar width sum, space width sum.
void ApplyAveragedOutcome(const AveragedLinesOutcome& o, Reader1D& reader, ScanPath& path, BarList& bars) {
    path.BarCount = o.sums[0];
    path.SpaceCount = o.sums[1];
    path.BarWidthSum = o.sums[2];
    path.SpaceWidthSum = o.sums[3];
    path.SpaceWidthLimit = o.spaceWidthLimit;
    path.BarWidthLimit = o.barWidthLimit;
    bars.Length = o.length;
    bars.Extent = o.extent;
    bars.ElementCount = o.elementCount;
    path.BarTypeCount = o.barTypeCount;
    path.BarClassCount = o.barClassCount;
    path.SpaceClassCount = o.spaceClassCount;
    path.BarThresholds = o.barThresholds;
    path.SpaceThresholds = o.spaceThresholds;
    path.TypeBit = 0;
    if (o.name != nullptr) {
        SetName(path, o.name);
    }
    // Counted again on each replay, so a page whose candidates keep coming from the memo still
    // uses up the budget in ReadBarCode.
    reader.OverfullLines += o.overfullLines;
    bars.Widths = o.widths;
    bars.EdgeVectors = o.lines;
    bars.SpaceWidthHistogram = o.spaceHistogram;
    bars.BarWidthHistogram = o.barHistogram;
    path.WidthText = o.widthText;
}

} // namespace

int AverageScanLines(Reader1D& reader, const tagBITMAP& image, ScanPath& path, ScanParameters& params, BarList& bars,
                     int lines) {
    // Also protects the spacing of the lines, which is a division by this number.
    if (lines <= 0) {
        return kPassNothingFound;
    }
    const AveragingPlace place(path, bars);
    // Sweep rows through the same bars average the same lines again. Kept are averages that were classified but
    // not decoded (a patch-only read also reads the last line's ends, so it keeps none): those leave every
    // field they write written.
    auto& memo = reader.Memo.averagedLines;
    std::optional<AveragedLinesKey> key;
    if (memo.Enabled() && reader.TypeMask != kTypePatchCode) {
        key.emplace(image, path, bars, params, reader.TypeMask, lines, place.fromSecond);
        if (const AveragedLinesOutcome* known = memo.Find(*key)) {
            ApplyAveragedOutcome(*known, reader, path, bars);
            return kPassNothingFound;
        }
    }
    // The reader's counter runs on through the whole image, so only the difference over this run
    // goes into the stored outcome.
    const int64_t overfull = reader.OverfullLines;
    AveragedClassification classification;
    const int status = AverageScanLinesOnce(reader, image, path, params, bars, lines, place, classification);
    if (key && classification.classified && status != kPassDeciphered) {
        memo.Store(*key, AveragedOutcomeOf(path, bars, reader.OverfullLines - overfull, classification.name));
    }
    return status;
}

// Finds the next candidate in the current sweep direction and measures its edges and corners. The
// averaged lines come before the final verification, so a barcode they decode needs no
// line-by-line reading. Statuses not handled here come from VerfCoord and are sorted out by
// ReadBarCode.
int DetectBarcode(Reader1D& reader, const tagBITMAP& image, ScanPath& path, ScanParameters& params, BarList& bars) {
    int status = kPassNothingFound;
    switch (path.Direction) {
    case 0:
        status = reader.DetectRows(image, path, params);
        break;
    case 1:
        status = reader.DetectColumns(image, path, params);
        break;
    case 2:
        status = reader.DetectRisingDiagonals(image, path, params);
        break;
    case 3:
        status = reader.DetectFallingDiagonals(image, path, params);
        break;
    default:
        break;
    }

    if (status == kPassNothingFound) {
        reader.Log(2, "Nothing Found in DetectBarcode");
        const int orientation = reader.Orientation;
        // Chooses the sweep to follow one that is exhausted. Orientation 1 ends after the rows, 2
        // starts with the columns and ends there, and 3 goes through directions 0, 1, 2 and 3. The
        // others shown by these tests end after rows and columns.
        uint32_t next = path.Direction;
        if (path.Direction == 0 && orientation != 1) {
            next = 1;
        } else if (path.Direction == 1 && (orientation == 1 || orientation == 3)) {
            next = 2;
        } else if (path.Direction == 2) {
            next = 3;
        }
        if (next != path.Direction) {
            path.Direction = next;
            // The new sweep starts at the top of the scan area, from the right side for direction
            // 3 and from the left for the others. Without this it would go on from where the
            // finished sweep stopped.
            const int64_t x = next == 3 ? params.Right : params.Left;
            path.ScanPosition = IntPoint(Solvaren::ClampToInt(x), Solvaren::ClampToInt(params.Top));
            return kPassRepeat;
        }
        return reader.Results.empty() ? kPassNothingFound : kPassNothingMore;
    }
    if (status == kPassOutOfRange) {
        reader.Log(2, "Coordinates Out Of Range in DetectBarcode");
        return kPassOutOfRange;
    }

    status = reader.DetEdgeCoords(image, path, params, bars);
    if (status == kLineRejected || status == kWidthLimitsRejected) {
        return kPassRepeat;
    }
    if (status == kTooManyBars) {
        return kTooManyBars;
    }
    reader.Log(2, "DetCoord in DetectBarcode");
    status = reader.DetCoord(image, path, params);
    if (status == kCoordLeftImage || status == kCoordEdgesMet) {
        return kPassRepeat;
    }
    reader.Log(2, "AverageScanLines in DetectBarcode");
    if (AverageScanLines(reader, image, path, params, bars, 20) == kPassDeciphered) {
        return kPassDeciphered;
    }
    reader.Log(2, "VerfCoord in DetectBarcode");
    return reader.VerfCoord(image, path, params);
}

// Reads a located barcode line by line and stops at the first line that decodes. If none does, the
// collected lines are grouped and the groups are decoded, at a lower confidence. It returns
// kPassFoundNotDecoded when that fails too, and ReadBarCode then records a candidate without a
// value.
int ReadSingleBarcode(Reader1D& reader, const tagBITMAP& image, ScanPath& path, ScanParameters& params, BarList& bars) {
    const uint16_t divisor = params.LineStepDivisor;
    ScanLineResults results;
    results.Setup(static_cast<uint16_t>(std::min<int>(divisor + 1, 0xFFFF)));
    const uint32_t direction = path.Direction;
    path.Flags = 0;
    path.EdgeFrom = path.SavedEdgeFrom;
    path.EdgeTo = path.SavedEdgeTo;
    // Spreads divisor + 1 lines over the span: a span of 120 and a divisor of 5 give a step of 20.
    path.LineStep = static_cast<int16_t>(path.LineSpan / (divisor + 1));
    uint16_t f = path.ConfidenceFactor;

    bool decoded = false;
    for (int k = 0; k <= divisor && !decoded; ++k) {
        path.Direction = direction;
        const int status = reader.ReadScanLine(image, path, params, bars, results);
        if (IsLineFailure(status)) {
            continue;
        }
        f = path.ConfidenceFactor;
        if (path.ConfidenceFactor == 100 && divisor > 0) {
            // A barcode found on a later line counts for slightly less: with a divisor of 5, a
            // first usable line at k = 4 gives 96. Only a factor of exactly 100 is lowered, so
            // later lines do not reduce it further here. The value before the change is kept in f.
            path.ConfidenceFactor = static_cast<uint16_t>(100 - 5 * k / divisor);
        }
        if (reader.TypeMask != kTypePatchCode) {
            CollectBarListWidths(bars.EdgeVectors, path, bars);
        }
        // Marks a single-line reading for the length limit in IsPatchcode; it must be cleared
        // again, as the averaging runs use the same bar list.
        bars.Busy = 1;
        decoded = ClassifyAndDecode(reader, path, params, bars, (path.Flags & 1) != 0) == 0;
        bars.Busy = 0;
    }

    if (decoded) {
        AddHalfTurnWhenReversed(path);
        path.Direction = direction;
        const double length = bars.Length;
        // The line that decoded differs by more than a tenth from the expected length, so the
        // corners are found again from its ends. With an expected length of 200, lengths from 180
        // to 220 keep the present corners.
        if (length > 1.1 * path.BarsLength || length < 0.9 * path.BarsLength) {
            const bool inOrder = (path.Flags & 1) != 0;
            // A line read from the other side is turned here, so that the start and end keep the
            // same sense whichever anchor it began at.
            path.BarsStart = inOrder ? bars.Start : bars.End;
            path.BarsEnd = inOrder ? bars.End : bars.Start;
            path.ElementEstimate = static_cast<uint16_t>(std::clamp(path.BarCount + path.SpaceCount, 0.0f, 65535.0f));
            const int placed = reader.DetCoord(image, path, params);
            if (placed == kCoordLeftImage || placed == kCoordEdgesMet) {
                // The decode has already appended its result. With no usable corners it is taken
                // off again, so the barcode is not reported with a wrong place.
                if (!reader.Results.empty()) {
                    reader.Results.pop_back();
                }
                return placed;
            }
        }
        return kPassDeciphered;
    }

    if (results.Count > 0) {
        if (path.ConfidenceFactor > 50) {
            // Reductions start from f and do not add up: from 100, the groups are read at 90 and
            // the second attempt further down at 85.
            path.ConfidenceFactor = static_cast<uint16_t>(std::max(f - 10, 0));
        }
        std::vector<BarList> lists;
        std::vector<GroupWidthText> texts;
        GroupScanLineResults(path, results, lists, texts);
        for (BarList& list : lists) {
            const bool forward = list.Reversed == 0;
            if ((reader.TypeMask & kCode128Types) != 0 && reader.DecodeCode128EdgeDifferences(path, list) == 0) {
                path.BarTypeCount = 4;
                // The Code 128 widths just written are decoded here, or the barcode would be lost.
                if (DecodeMultiWidth(reader, path, list.EdgeVectors, forward) == 0) {
                    AddHalfTurnWhenReversed(path);
                    path.Direction = direction;
                    ClearGroupResults(lists, texts);
                    return kPassDeciphered;
                }
                ClearGroupResults(lists, texts);
                return kPassCode128Read;
            }
            // Ends only this loop. DecodeGroupedLists below goes through the lists from the start
            // and passes over one that fails in this way.
            if (reader.CalculateBarcodeFormat(path, list) != 0) {
                break;
            }
            if (ClassifyAndDecode(reader, path, params, list, forward) == 0) {
                AddHalfTurnWhenReversed(path);
                path.Direction = direction;
                ClearGroupResults(lists, texts);
                return kPassDeciphered;
            }
        }

        const uint16_t estimate = path.ElementEstimate;
        // The estimate is set to 0 for the grouped decode and given back only when that fails;
        // after a success it stays 0.
        path.ElementEstimate = 0;
        if (path.ConfidenceFactor > 50) {
            path.ConfidenceFactor = static_cast<uint16_t>(std::max(f - 15, 0));
        }
        const int grouped = DecodeGroupedLists(reader, path, lists, texts,
                                               static_cast<uint16_t>(std::min<std::size_t>(lists.size(), 0xFFFF)));
        ClearGroupResults(lists, texts);
        if (grouped == 0) {
            path.Direction = direction;
            return kPassDeciphered;
        }
        path.ElementEstimate = estimate;
    }

    path.Direction = direction;
    if (path.PatchText.size() >= 2) {
        path.PatchText[0] = '?';
        path.PatchText[1] = '\0';
    }
    path.TypeBit = 0;
    SetName(path, "Unknown barcode");
    if (params.ColourCode == 2) {
        path.AltCornerProduct = FLT_MAX;
    } else if (params.ColourCode == 1) {
        path.CornerProduct = FLT_MAX;
    }
    return kPassFoundNotDecoded;
}

// Runs passes until the image is exhausted, enough valid barcodes are found or the overfull lines
// use up their budget. Each exit returns 0; what was read is in the reader's results. The settings
// are taken over before anything else, as the decoders and the scan area depend on them.
int ReadBarCode(Reader1D& reader, const ReaderSettings& settings, tagBITMAP& image) {
    reader.Options = settings.Options;
    reader.TypeMask = settings.TypeMask;
    // Their symbology objects hold copies of the options.
    reader.WidthDecoders.clear();
    reader.FailedDecodes.Clear();
    ScanParameters params;
    if (!params.ClipToImage(image, settings)) {
        return 0;
    }
    auto bars = std::make_unique<BarList>();
    bars->Init();
    bars->Reset(params);
    auto path = std::make_unique<ScanPath>();
    path->Init();
    path->PrepareScan(image, params);
    params.SetScanDistance(settings.ScanDistance);
    path->Direction = reader.Orientation == 2 ? 1 : 0;
    // Repeated verifications of one image are looked up; the memo is off again once the loop ends.
    struct MemoScope {
        PassLoopMemo& memo;
        MemoScope(PassLoopMemo& m, const tagBITMAP& view) : memo(m) { memo.Enable(view); }
        ~MemoScope() { memo.Disable(); }
        MemoScope(const MemoScope&) = delete;
        MemoScope& operator=(const MemoScope&) = delete;
    } memoScope(reader.Memo, image);

    reader.OverfullLines = 0;
    for (int pass = 1;; ++pass) {
        reader.Log(2, "Trace analysis pass %d in ReadBarCode", pass);
        // Counted afresh at the start of each pass, by valid results only, so the undecoded
        // candidates do not use up the maximum.
        if (reader.Results.CountValid() >= settings.MaximumBarcodes) {
            return 0;
        }
        if (reader.OverfullLines >= kOverfullLineBudget) {
            // Runs finer than any barcode's from end to end: a page of pattern, whose every sweep row would
            // offer the same candidates again.
            reader.Log(2, "Overfull lines in ReadBarCode");
            return 0;
        }
        // The path is dereferenced anew for each call because FinishScan is handed the owning
        // pointer itself; a reference kept across passes might outlive its object.
        const int status = DetectBarcode(reader, image, *path, params, *bars);
        switch (status) {
        case kPassDeciphered:
            reader.Log(2, "Barcode Deciphered");
            FinishScan(reader, image, path, params, true);
            bars->Reset(params);
            // Within the switch, continue goes on with the next pass of the outer loop. Only a
            // break leads to ReadSingleBarcode, so a status without a case of its own means a
            // candidate to read.
            continue;
        case kPassNothingMore:
        case kPassNothingFound:
            reader.Log(2, "Nothing Found");
            return 0;
        case kPassRepeat:
            reader.Log(2, "Repeat Direction");
            continue;
        case kTooManyBars:
            reader.Log(2, "Too Much Bars");
            continue;
        case kPassOutOfRange:
            reader.Log(2, "Coords Out Of Range");
            return 0;
        default:
            break;
        }
        reader.Log(2, "ReadSingleBarcode");
        const int read = ReadSingleBarcode(reader, image, *path, params, *bars);
        // An undecoded candidate is recorded from the current corners before FinishScan gets the
        // path. Any other status from ReadSingleBarcode neither records nor finishes anything
        // here, and the next pass simply searches on.
        if (read == kPassFoundNotDecoded) {
            AppendUndecodedResult(reader, *path);
            FinishScan(reader, image, path, params, false);
            bars->Reset(params);
        } else if (read == kPassDeciphered) {
            FinishScan(reader, image, path, params, true);
            bars->Reset(params);
        }
    }
}
