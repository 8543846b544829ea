#pragma once

#include "core/BitmapView.h"
#include "core/ReaderSettings.h"
#include "readers/linear/TraceStatus.h"

#include <cstdint>
#include <vector>

class Reader1D;
struct BarList;
struct GroupWidthText;
struct ScanParameters;
struct ScanPath;

// The pass loop of the trace reader on a bitonal working view, which it erases barcode by barcode: appends
// what it finds to the reader's Results and copies the settings' decoding options and type mask into the
// reader. Returns 0, also when the area is empty.
int ReadBarCode(Reader1D& reader, const ReaderSettings& settings, tagBITMAP& image);

// The next barcode along the path's direction, changing direction when the detector finds nothing more:
// kPassDeciphered (decoded from averaged lines), 0 (located and verified), kPassRepeat, kTooManyBars,
// kPassNothingMore, kPassNothingFound or kPassOutOfRange.
int DetectBarcode(Reader1D& reader, const tagBITMAP& image, ScanPath& path, ScanParameters& params, BarList& bars);

// Reads a verified barcode along parallel lines, then from the grouped lines: kPassDeciphered, kPassFoundNotDecoded,
// kCoordLeftImage or kCoordEdgesMet (the corners could not be placed again; the result just added is dropped), or
// kPassCode128Read.
int ReadSingleBarcode(Reader1D& reader, const tagBITMAP& image, ScanPath& path, ScanParameters& params, BarList& bars);

// Merges lines parallel lines across the corners into one width sequence and decodes it: kPassDeciphered or
// kPassNothingFound. The path keeps its corners, flags and limits; the list keeps the merged widths.
int AverageScanLines(Reader1D& reader, const tagBITMAP& image, ScanPath& path, ScanParameters& params, BarList& bars,
                     int lines);

// Decodes the path's width text, trying the width-class splits the classification allows: 0 (a result was
// added) or kPassNotDecoded.
int ClassifyAndDecode(Reader1D& reader, ScanPath& path, const ScanParameters& params, BarList& bars, bool forward);

// Decodes the texts with the symbologies of the mask, oriented by the reading angle, and appends the result
// scaled by the path's confidence factor: 0 or kPassNotDecoded.
int DecodeWidthText(Reader1D& reader, ScanPath& path, uint64_t typeMask, const char* widths, const char* hints,
                    const std::vector<std::vector<uint16_t>>& lines, bool forward);
// The reader's whole type mask with the given texts.
int DecodeWithTexts(Reader1D& reader, ScanPath& path, const char* widths, const char* hints,
                    const std::vector<std::vector<uint16_t>>& lines, bool forward);
// The multi-width symbologies on the path's width text.
int DecodeMultiWidth(Reader1D& reader, ScanPath& path, const std::vector<std::vector<uint16_t>>& lines, bool forward);
// The two-width symbologies on the path's width text.
int DecodeTwoWidth(Reader1D& reader, ScanPath& path, const std::vector<std::vector<uint16_t>>& lines, bool forward);

// Two wide and two narrow bars of similar widths between equal narrow spaces, over the list's line widths.
bool IsPatchcode(ScanPath& path, const BarList& bars);
// Adds a Patch code result ("1010" style pattern plus its NUL): 0, or kPassNotDecoded when the list is no Patch code.
int DecodePatchcode(Reader1D& reader, ScanPath& path, BarList& bars);

// A located barcode that no decoder read: type 0, empty name, confidence 30, skew 0, with the path's corners
// starting at P4 when the edge P1 -> P2 runs across the bars' direction (45 to 135 degrees).
void AppendUndecodedResult(Reader1D& reader, const ScanPath& path);

// Decodes the grouped lists, each with its hints and then with its class digits: 0 or kPassNotDecoded.
int DecodeGroupedLists(Reader1D& reader, ScanPath& path, std::vector<BarList>& lists,
                       const std::vector<GroupWidthText>& texts, uint16_t count);
