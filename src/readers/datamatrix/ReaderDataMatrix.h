#pragma once

#include "core/BarcodeResult.h"
#include "core/BitmapView.h"
#include "core/IntPoint.h"
#include "core/ReaderSettings.h"
#include "core/ReedSolomon.h"
#include "readers/datamatrix/DataMatrixCorrection.h"
#include "readers/datamatrix/DataMatrixFinder.h"
#include "readers/datamatrix/DataMatrixRecords.h"
#include "readers/datamatrix/DataMatrixSampling.h"
#include "readers/datamatrix/DataMatrixSizeHypotheses.h"
#include "readers/datamatrix/DataMatrixTimingSides.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class ReaderLogSink;

// DataMatrix ECC 200: finds L-shaped finder patterns, locates and decodes the symbols behind them. One object
// per Read call; it owns its results until Read hands them to the caller. Not shared between threads.
class ReaderDataMatrix {
public:
    explicit ReaderDataMatrix(ReaderLogSink* logSink);

    // 0; 9001 for an empty area or an image that is not one plane of 1 bit; 9000 when the image cannot be
    // cloned. Reads a despeckled copy, so the caller's image is left as it is.
    int Read(const ReaderSettings& settings, const tagBITMAP& image, Solvaren::BarcodeResultList* out);
    // Walks the finder's hits over the image (the clone) within the settings' clamped area.
    int ReadSymbols(const ReaderSettings& settings, tagBITMAP& image);
    // Locates and decodes a symbol at each hit of the finder over the image; seeHit sees every hit first (the
    // read passes one that does nothing, a test one that watches the hits or fails one).
    template <typename SeeHit> void ReadHits(DataMatrixFinder& finder, const tagBITMAP& image, SeeHit&& seeHit) {
        DataMatrixFinder::Iterator it = finder.Begin();
        for (finder.Next(it); it.x != -1 || it.y != -1; finder.Next(it)) {
            const DataMatrixFinderHit& hit = finder.Hit(it);
            seeHit(hit);
            ReadHit(image, hit);
        }
    }
    // The symbol at one hit, unless the hit lies inside a confident result.
    void ReadHit(const tagBITMAP& image, const DataMatrixFinderHit& hit);
    // Sorts by confidence (stable) and drops undecoded results that overlap a decoded one.
    void RemoveDuplicates();
    // A decoded symbol as a "DataMatrix" result.
    int AddResult(const DataMatrixSampleResult& sample);
    static void SetDataMatrixResultGeometry(Solvaren::BarcodeResult& result, const IntPoint corners[4]);

    // Symbol location: turns a hit into a candidate with corners, size and module positions (mode 0 or 1, pass 0
    // to 3 vary the side location); the timing hypotheses hold the readings of the alternating sides.
    bool LocateSymbol(const tagBITMAP& image, const DataMatrixFinderHit& hit, DataMatrixCandidate* candidate, int mode,
                      int pass);
    // Whether p lies inside an earlier result (of confidence 50 or more when confidentOnly).
    bool IsInsideResult(IntPoint p, bool confidentOnly);
    // Whether a decoded result holds the candidate's centre and has about its area.
    bool IsAlreadyRead(const DataMatrixCandidate& candidate);
    // A located symbol that did not decode: no name, type 0, confidence 30, the widened corners.
    int AddUndecodedResult(const DataMatrixCandidate& candidate);
    // The corner re-estimated from lines fitted to the outer edges of its two sides (near halves only); the
    // corner itself when a side has too few edge points or the lines meet outside the image. Reads the candidate's
    // corners and module sizes.
    IntPoint RefineCandidateCorner(const DataMatrixCandidate& candidate, int corner, const tagBITMAP& image);
    // Samples and decodes a located candidate, retrying with corners[1] nudged, the corners refined on edge lines
    // and the corners shifted: -1 when it is already read, else 0 with a decoded or an undecoded result added.
    int DecodeCandidate(const tagBITMAP& image, DataMatrixCandidate& candidate);
    // The attempts of DecodeCandidate: 0 when one decoded (its result added), else -1.
    int DecodeCandidateAfresh(const tagBITMAP& image, DataMatrixCandidate& candidate);
    // The map PlaceDataMatrixModules gives for the candidate's rows and columns (null when the size cannot be
    // placed), with its size row set in the candidate; kept by the reader, as the timing hypotheses of one
    // candidate often alternate between sizes, and valid until another size is placed.
    const std::vector<int32_t>* PlacedModules(DataMatrixCandidate& candidate);
    // One attempt over every timing hypothesis: 0 when one decoded (its result added), else the last status; -1
    // without hypotheses. offsets: sample through the grid memo where it applies (the same codewords either way).
    int SampleAndDecode(const tagBITMAP& image, DataMatrixCandidate& candidate, bool offsets);

    std::vector<double> columnPositions;
    std::vector<double> rowPositions;
    std::vector<DataMatrixTimingHypothesis> timingHypotheses;
    int minimumEdgeLength = 0;
    Solvaren::BarcodeResultList results;
    int checkCodewords = 0;
    int correctedErrors = 0;
    ReaderLogSink* logSink = nullptr;
    int edgeRunLength = 0;
    // The Reed-Solomon codec of GF(256) / 0x12D, the reader's own.
    Solvaren::ReedSolomon8Bit codec{256, 0x12D};
    // The sampled codewords that failed to decode so far in this Read.
    DataMatrixFailedDecodes failedDecodes;
    // The codewords of the attempt being sampled, their storage kept from one attempt to the next.
    std::vector<uint8_t> sampledCodewords;
    // The sizes placed so far in this Read, each with its size row and map (a few dozen sizes at most).
    std::vector<DataMatrixCandidate> placedSizes;
    // The edge traces of timing sides and re-traced rows taken so far over this Read's image.
    DataMatrixTraceMemo edgeTraces;
    // The module offsets of the grids sampled last.
    DataMatrixGridMemo gridOffsets;
    // The timing hypotheses made so far in this Read, by the readings they came from.
    DataMatrixHypothesesMemo timingReadings;
    // The scan lines of the timing sides being read, their storage kept from one reading to the next.
    DataMatrixScanLines timingColumnLines;
    DataMatrixScanLines timingRowLines;
    // The timing sides read so far in this Read, by the corners and sizes they were read at.
    DataMatrixTimingMemo timingSides;
    // The candidates whose every attempt failed so far in this Read, by FailedCandidateKey, each as the attempts
    // left it: the same candidate located again fails the same way.
    std::unordered_map<std::string, DataMatrixCandidate> failedCandidates;
    std::size_t failedCandidateBytes = 0;
    // What DecodeCandidate's attempts read besides the image: the corners, size and module sizes, the timing
    // hypotheses and the edge run length.
    std::string FailedCandidateKey(const DataMatrixCandidate& candidate) const;
};

// The four registers (EAX, EBX, ECX, EDX) of the processor identification for the leaf, sub-leaf 0; all 0 for
// a leaf the processor does not know, and for every leaf on a processor other than x86.
std::array<uint32_t, 4> CpuidQuery(int leaf);
bool HasSSE2();
