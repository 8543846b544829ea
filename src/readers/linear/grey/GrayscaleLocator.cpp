#include "readers/linear/grey/GrayscaleLocator.h"

#include "core/BitmapView.h"
#include "core/ReadMemory.h"
#include "core/Status.h"
#include "readers/linear/grey/Grayscale1DCandidate.h"
#include "readers/linear/grey/GrayscaleEdgeGroups.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

GrayscaleLocator::GrayscaleLocator() noexcept : m_vectors{{1, 0}, {-1, 0}, {0, 1}, {0, -1}} {}

int GrayscaleLocator::Locate(const ReaderSettings& settings, const tagBITMAP& image,
                             const Solvaren::BarcodeResultList* found, Solvaren::BarcodeResultList* candidates) {
    if (image.bmBitsPixel != 8 || candidates == nullptr) {
        return Solvaren::kStatusInvalidParameter;
    }
    // Row pass: lines are rows (scan along +x, step +y); column pass: lines are columns.
    const IntPoint& right = m_vectors[0];
    const IntPoint& down = m_vectors[2];
    struct Pass {
        const IntPoint* lineStep;
        const IntPoint* scanVector;
    };
    const Pass rowPass{&down, &right};
    const Pass columnPass{&right, &down};
    std::vector<Pass> passes;
    switch (settings.Orientation) {
    case 0:
    case 3:
        passes = {rowPass, columnPass};
        break;
    case 1:
        passes = {rowPass};
        break;
    case 2:
        passes = {columnPass};
        break;
    default:
        return Solvaren::kStatusOk;
    }
    // New candidates go after those already in the list; only they are decoded here.
    const std::size_t before = candidates->size();
    // The tracks' memory: a page's come from mapped pages, all given back when this returns. Declared before
    // everything that holds tracks, so that it ends after them.
    Solvaren::ReadMemory memory(Solvaren::IsPageSized(image.bmWidth, image.bmHeight));
    // Working lists shared by the passes of this read, released when it returns.
    const std::unique_ptr<EdgeJoinScratch> joinScratch = MakeEdgeJoinScratch();
    const std::unique_ptr<GroupLinkScratch> linkScratch = MakeGroupLinkScratch();
    for (const Pass& pass : passes) {
        // The pass owns its tracks until its grouping is done.
        EdgeTrackList tracks;
        int status =
            ScanPass(settings, image, *pass.lineStep, *pass.scanVector, tracks, joinScratch.get(), memory.Resource());
        if (status != Solvaren::kStatusOk) {
            return status;
        }
        std::vector<EdgeTrack*> pointers;
        pointers.reserve(tracks.size());
        for (const auto& track : tracks) {
            pointers.push_back(track.get());
        }
        status = GroupChains(pointers, candidates, linkScratch.get());
        if (status != Solvaren::kStatusOk) {
            return status;
        }
    }
    const Solvaren::BarcodeResultList none;
    const Solvaren::BarcodeResultList& decoded = found != nullptr ? *found : none;
    auto it = candidates->begin();
    std::advance(it, static_cast<std::ptrdiff_t>(before));
    for (; it != candidates->end(); ++it) {
        const int status = DecodeGrayscaleCandidate(settings, image, decoded, **it);
        if (status != Solvaren::kStatusOk) {
            return status;
        }
    }
    return Solvaren::kStatusOk;
}

int GrayscaleLocator::GroupChains(const std::vector<EdgeTrack*>& tracks, Solvaren::BarcodeResultList* candidates,
                                  GroupLinkScratch* scratch) {
    EdgeGroupSet groups;
    GroupTracks(tracks, groups, scratch);
    MergeCompatibleGroups(groups.list);
    AttachSmallGroups(groups.list);
    if (candidates != nullptr) {
        EmitCandidates(groups.list, *candidates);
    }
    return Solvaren::kStatusOk;
}

bool IsReadableGreyImage(const tagBITMAP& image) noexcept {
    return image.bmBitsPixel == 8 && image.bmBits != nullptr && image.bmWidth > 0 && image.bmHeight > 0 &&
           image.bmWidthBytes >= image.bmWidth;
}

void GrayscaleLocator::ScanLine(const tagBITMAP& image, IntPoint start, int length, const IntPoint& scanVector,
                                EdgeTrackList& out, EdgeTrackList* spare, std::pmr::memory_resource* memory) {
    out.clear();
    if (!IsReadableGreyImage(image) || length <= 0 || !BitmapContainsPoint(image, start)) {
        return;
    }
    const IntPoint tag = scanVector.x != 0 ? kRowPassTag : kColumnPassTag;
    // Samples up to the image edge, at most length of them.
    std::int64_t m = length;
    if (scanVector.x > 0) {
        m = std::min<std::int64_t>(m, (std::int64_t{image.bmWidth} - start.x + scanVector.x - 1) / scanVector.x);
    } else if (scanVector.x < 0) {
        m = std::min<std::int64_t>(m, (std::int64_t{start.x} + 1 - scanVector.x - 1) / -scanVector.x);
    }
    if (scanVector.y > 0) {
        m = std::min<std::int64_t>(m, (std::int64_t{image.bmHeight} - start.y + scanVector.y - 1) / scanVector.y);
    } else if (scanVector.y < 0) {
        m = std::min<std::int64_t>(m, (std::int64_t{start.y} + 1 - scanVector.y - 1) / -scanVector.y);
    }
    if (m <= 0) {
        return;
    }
    // The shared accessor applies the polarity, so dark is low on either ink colour; it is asked once per byte
    // value, and the samples (all inside the image) are looked up.
    std::uint8_t levels[256];
    {
        std::uint8_t bytes[256];
        for (int b = 0; b < 256; ++b) {
            bytes[b] = static_cast<std::uint8_t>(b);
        }
        const tagBITMAP all{image.bmType, 256, 1, 256, 1, 8, bytes};
        for (int b = 0; b < 256; ++b) {
            levels[b] = static_cast<std::uint8_t>(std::lround(BitmapGreyLevel(all, b, 0) * 255.0f));
        }
    }
    std::vector<std::uint8_t> p(static_cast<std::size_t>(m));
    const std::ptrdiff_t stride = image.bmWidthBytes;
    for (std::int64_t k = 0; k < m; ++k) {
        const std::ptrdiff_t x = static_cast<std::ptrdiff_t>(start.x + k * scanVector.x);
        const std::ptrdiff_t y = static_cast<std::ptrdiff_t>(start.y + k * scanVector.y);
        p[static_cast<std::size_t>(k)] = levels[image.bmBits[y * stride + x]];
    }
    std::int64_t h1 = p[0];
    std::int64_t h2 = p[0];
    std::int64_t level = 4 * std::int64_t{p[0]};
    bool rising = true;
    for (std::int64_t k = 1; k < m; ++k) {
        const std::int64_t sample = p[static_cast<std::size_t>(k)];
        const std::int64_t next = sample + 2 * h1 + h2;
        if (IsGreyTransition(rising, level, next)) {
            // The firing sample stays out of the filter: the next one is compared with the level before it.
            const IntPoint at(static_cast<int>(start.x + (k + 1) * scanVector.x),
                              static_cast<int>(start.y + (k + 1) * scanVector.y));
            if (spare != nullptr && !spare->empty()) {
                // A left-over track keeps its point storage, so no allocation is needed.
                std::unique_ptr<EdgeTrack> track = std::move(spare->back());
                spare->pop_back();
                track->tag = tag;
                track->points.assign(1, at);
                track->minX = track->maxX = at.x;
                out.push_back(std::move(track));
            } else if (memory != nullptr) {
                out.push_back(std::unique_ptr<EdgeTrack>(new (memory) EdgeTrack(tag, at, memory)));
            } else {
                out.push_back(std::make_unique<EdgeTrack>(tag, at));
            }
            rising = !rising;
            continue;
        }
        h2 = h1;
        h1 = sample;
        level = next;
    }
}

int GrayscaleLocator::ScanPass(const ReaderSettings& settings, const tagBITMAP& image, const IntPoint& lineStep,
                               const IntPoint& scanVector, EdgeTrackList& out, EdgeJoinScratch* scratch,
                               std::pmr::memory_resource* memory) const {
    if (!IsReadableGreyImage(image)) {
        return 0;
    }
    const int distance = std::max(settings.ScanDistance, 1);
    int left = 0;
    int top = 0;
    int right = image.bmWidth;
    int bottom = image.bmHeight;
    const IntRect& area = settings.Area;
    if (area.left < area.right && area.top < area.bottom) {
        left = std::max(area.left, 0);
        top = std::max(area.top, 0);
        right = std::min(area.right, image.bmWidth);
        bottom = std::min(area.bottom, image.bmHeight);
        if (left >= right || top >= bottom) {
            return 0;
        }
    }
    const bool rowPass = lineStep.y != 0;
    const int extentAcross = rowPass ? bottom - top : right - left;
    const int extentAlong = rowPass ? right - left : bottom - top;
    const int lines = extentAcross / distance;
    EdgeTrackList active;
    EdgeTrackList line;
    EdgeTrackList spare;
    for (int k = 0; k < lines; ++k) {
        const std::int64_t offset = std::int64_t{k} * distance;
        const IntPoint start(static_cast<int>(left + offset * lineStep.x), static_cast<int>(top + offset * lineStep.y));
        ScanLine(image, start, extentAlong, scanVector, line, &spare, memory);
        if (active.empty()) {
            active = std::move(line);
            line.clear();
            continue;
        }
        JoinLineToTracks(line, active, distance, &spare, scratch);
        // A retired track's points never grow again: its list gives back the room that growing left (about 40% on
        // noise), which the growing tracks take up instead of fresh pages.
        for (auto& track : active) {
            track->points.shrink_to_fit();
            out.push_back(std::move(track));
        }
        // The retired list's storage serves the next line: no list is grown anew for each line.
        active.clear();
        std::swap(active, line);
    }
    for (auto& track : active) {
        track->points.shrink_to_fit();
        out.push_back(std::move(track));
    }
    return 0;
}
