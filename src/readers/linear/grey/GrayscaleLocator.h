#pragma once

#include "core/BarcodeResult.h"
#include "core/IntPoint.h"
#include "core/ReaderSettings.h"
#include "readers/linear/grey/GrayscaleEdgeTracks.h"

#include <memory_resource>
#include <vector>

struct tagBITMAP;
class GroupLinkScratch;

// Finds linear barcodes on an 8-bit grey image without binarising: transitions of the smoothed grey level on
// scan lines, followed from line to line as edge tracks. Lives on its caller's stack for one read; keeps no
// state between calls and shares nothing, so each thread may use its own.
class GrayscaleLocator {
public:
    GrayscaleLocator() noexcept;

    // Finds the candidates of the passes the orientation asks for (rows, then columns), appends them to
    // candidates and decodes each in place, skipping those whose centre lies in a decoded result of found.
    // 0, or 9001 unless the view has 8 bits per pixel.
    int Locate(const ReaderSettings& settings, const tagBITMAP& image, const Solvaren::BarcodeResultList* found,
               Solvaren::BarcodeResultList* candidates);

    // The edge tracks of one pass; lineStep goes from one scan line to the next, scanVector along a line. The joins
    // work in the read's scratch when one is given; the tracks live in `memory` when it is given (it must outlive
    // them), else on the heap.
    int ScanPass(const ReaderSettings& settings, const tagBITMAP& image, const IntPoint& lineStep,
                 const IntPoint& scanVector, EdgeTrackList& out, EdgeJoinScratch* scratch = nullptr,
                 std::pmr::memory_resource* memory = nullptr) const;

    // Replaces out by the line's transitions as one-point tracks, in scan order; with `spare`, tracks are taken
    // from there before new ones are made, and new ones live in `memory` when it is given.
    static void ScanLine(const tagBITMAP& image, IntPoint start, int length, const IntPoint& scanVector,
                         EdgeTrackList& out, EdgeTrackList* spare = nullptr,
                         std::pmr::memory_resource* memory = nullptr);

    // Groups the tracks of one pass and appends a candidate for every group of ten or more edges; the link search
    // works in the read's scratch when one is given. 0.
    static int GroupChains(const std::vector<EdgeTrack*>& tracks, Solvaren::BarcodeResultList* candidates,
                           GroupLinkScratch* scratch = nullptr);

    const IntPoint& Vector(int index) const noexcept { return m_vectors[static_cast<std::size_t>(index)]; }

private:
    IntPoint m_vectors[4];
};

// Whether the view holds readable 8-bit rows.
bool IsReadableGreyImage(const tagBITMAP& image) noexcept;
