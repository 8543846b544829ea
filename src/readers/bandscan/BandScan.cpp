/*
 * Scans an image along parallel lines, turns each line into alternating light and dark run lengths
 * and offers these to the barcode decoders. ScanBands splits the image into bands, runs one
 * Thread1D for each, then hands the edge lines over to the decoders and may repeat the scan at a
 * corrected threshold. Run gets its lines from ScanLine, which tries the packed bitonal path first
 * and falls back to single intensities. Run lists start with a light run, possibly empty, and are
 * followed by a zero terminator that the merging code relies on when it looks ahead.
 */
#include "core/BitmapView.h"
#include "core/SaturatingCast.h"
#include "readers/bandscan/BarImageable.h"
#include "readers/bandscan/BarReader.h"
#include "readers/bandscan/CodeAbstract.h"
#include "readers/bandscan/DataBarValue.h"
#include "readers/bandscan/ImageMask.h"
#include "readers/bandscan/Rainbow.h"
#include "readers/bandscan/RunTasks.h"

#include <algorithm>
#include <climits>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dravel {

namespace {

// The hand-over order of the edge kinds of one scan angle.
std::vector<int> HandOverAngles(int angle) {
    // Angles 0 and 540 stand for both directions of a row or column scan. Run passes its lists on
    // under the angles named here, so the two must agree.
    if (angle == 0) {
        return {90, 270};
    }
    if (angle == 540) {
        return {180, 360};
    }
    return {angle};
}

} // namespace

// Returns the threshold finally used, which differs from the argument when the histogram led to a
// repeat.
int BarReader::ScanBands(DecoderList decoders, int* buffer, int bufferSize, int threshold, int angle, int scanInterval,
                         int bandCount) {
    if (forcedAngle != -1) {
        angle = forcedAngle;
    }
    bool rows = true;
    int lineStart = 0;
    int extent = 0;
    int lineLength = 0;
    int bands = bandCount;
    // A slanted scan is one band whose lines are chosen by y alone; ScanIntensities ignores x for
    // these angles.
    if (angle % 90 != 0) {
        lineStart = width;
        extent = height;
        lineLength = width;
        bands = 1;
    } else if (angle == 0 || angle == 90 || angle == 270) {
        lineStart = angle == 270 ? width - 1 : 0;
        extent = height;
        lineLength = width;
    } else if (angle == 180 || angle == 540 || angle == 360) {
        rows = false;
        lineStart = angle == 360 ? height - 1 : 0;
        extent = width;
        lineLength = height;
    }
    bands = std::max(bands, 1);

    bitonalLines.Forget();
    const int bandSize = extent / bands;
    std::vector<std::unique_ptr<Rainbow>> bandRainbows;
    std::vector<std::unique_ptr<Thread1D>> tasks;
    for (int band = 0; band < bands; ++band) {
        const int bandStart = static_cast<int>(static_cast<long long>(band) * bandSize);
        // The last band also takes the remainder: 103 lines in 4 bands give three of 25 and a last
        // one from 75 to 103, with 28.
        const int bandEnd = band == bands - 1 ? extent : static_cast<int>(static_cast<long long>(band + 1) * bandSize);
        // Each band counts into its own histogram, so tasks don't write to a common one; the
        // totals are added up afterwards. The task holds only a raw pointer, and this vector keeps
        // the histogram alive until then.
        bandRainbows.push_back(std::make_unique<Rainbow>());
        tasks.push_back(std::make_unique<Thread1D>(*this, decoders, band, angle, rows, threshold, scanInterval,
                                                   lineStart, bandStart, bandEnd, bufferSize, lineLength,
                                                   bandRainbows.back().get(), width, height));
    }
    RunTasks(tasks);

    // Runs after all bands have finished, because a decoder's edge lines come from every band. The
    // maps are reset only once all angles of this scan have been handed over, so that a following
    // scan starts empty.
    for (CodeAbstract* decoder : decoders) {
        for (const int handOverAngle : HandOverAngles(angle)) {
            HandOverEdgeLines(*decoder, true, handOverAngle, threshold);
            HandOverEdgeLines(*decoder, false, handOverAngle, threshold);
        }
        decoder->ResetEdgeMaps();
    }

    // Happens only while the reader's histogram is not yet analysed. The repeat below relies on
    // Analyse changing that state: the inner call then skips this block and returns the corrected
    // threshold.
    if (!rainbow->IsAnalysed()) {
        for (const auto& bandRainbow : bandRainbows) {
            rainbow->Add(*bandRainbow);
        }
        rainbow->Analyse();
        if (rainbow->HasTwoPeaks()) {
            const int corrected = rainbow->CorrectThreshold(threshold);
            if (corrected != threshold) {
                // Passes on the requested band count, not the adjusted one, and the angle after
                // any forced override.
                return ScanBands(decoders, buffer, bufferSize, corrected, angle, scanInterval, bandCount);
            }
        }
    }
    return threshold;
}

void BarReader::ScanBandsAtThresholds(const DecoderList& decoders, int* buffer, int bufferSize, int angle,
                                      int scanInterval, int bandCount) {
    // Once the histogram is analysed, ScanBands no longer corrects a threshold, so each value is
    // scanned as listed. 128 is left out, so a caller that wants it has to call ScanBands
    // directly.
    for (const int threshold : rainbow->GetThresholds()) {
        if (threshold != 128) {
            ScanBands(decoders, buffer, bufferSize, threshold, angle, scanInterval, bandCount);
        }
    }
}

// The decoder list is copied but its pointers lead to the same decoders in every band; the band
// index passed with each call tells the bands apart. The reader and the histogram must outlive the
// task.
BarReader::Thread1D::Thread1D(BarReader& owner, DecoderList list, int bandIndex, int scanAngle, bool rowScan,
                              int scanThreshold, int interval, int start, int first, int end, int size, int length,
                              Rainbow* histogram, int imageWidth, int imageHeight)
    : reader(owner), decoders(std::move(list)), band(bandIndex), angle(scanAngle), rows(rowScan),
      threshold(scanThreshold), scanInterval(interval), lineStart(start), bandStart(first), bandEnd(end),
      bufferSize(size), lineLength(length), bandRainbow(histogram), width(imageWidth), height(imageHeight) {}

namespace {

// Appends an empty run when the count is even, so that a reversed list also starts with a light run.
int MakeOdd(int* runs, int count) {
    // The list {0, 5, 3, 7} ends with a dark run; with a 0 appended it reverses to {0, 7, 3, 5,
    // 0}, which starts light again. The array needs room for two entries past the count.
    if (count % 2 == 0) {
        runs[count] = 0;
        ++count;
    }
    runs[count] = 0;
    return count;
}

} // namespace

// The target needs room for count + 1 entries and must not overlap the source, which is read from
// its end while the target fills from its start.
void BarReader::CopyReversed(const int* runs, int count, int* reversed, bool vectorPaths) {
    int k = 0;
#if defined(__SSE2__)
    // Four runs a step: a noisy line has thousands.
    if (vectorPaths) {
        for (; k + 4 <= count; k += 4) {
            // With 6 runs, the one vector step loads runs 2 to 5 and stores them as 5, 4, 3, 2;
            // the loop below then copies runs 1 and 0.
            const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(runs + count - 4 - k));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(reversed + k),
                             _mm_shuffle_epi32(last, _MM_SHUFFLE(0, 1, 2, 3)));
        }
    }
#else
    static_cast<void>(vectorPaths);
#endif
    for (; k < count; ++k) {
        reversed[k] = runs[count - 1 - k];
    }
    reversed[count] = 0;
}

int BarReader::Thread1D::Run() {
    // Every list holds the longest line with a leading empty run, an appended empty run and the terminators.
    const std::size_t size = static_cast<std::size_t>(std::max({bufferSize, lineLength + 4, 100}));
    std::vector<int> runs(size);
    std::vector<int> merged(size);
    std::vector<int> intensities(static_cast<std::size_t>(std::max(lineLength, 1)));
    std::vector<int> reversed(size);
    std::vector<int> reversedMerged(size);
    // The plain runs' tests and the merged runs', each also read for its list backwards.
    RatioWindowScan lineWindows;
    RatioWindowScan mergedWindows;

    // One pass over the pixels serves both directions: the opposite one reads the same runs
    // reversed, under an angle 180 higher.
    const bool both = angle == 0 || angle == 540;
    const int scanAngle = angle == 0 ? 90 : angle == 540 ? 180 : angle;
    const int remainder = both ? 0 : scanAngle % 90;
    const int interval = std::max(scanInterval, 1);
    long long step = interval;
    int countdown = 0;
    // The position is 64-bit so that adding the step near the top of the int range cannot
    // overflow.
    for (long long p = bandStart; p < bandEnd; p += step) {
        const int position = static_cast<int>(p);
        const int x = rows ? lineStart : position;
        const int y = rows ? position : lineStart;
        int count = reader.ScanLine(x, y, runs.data(), threshold, scanAngle, intensities.data(), bandRainbow);
        if (both) {
            count = MakeOdd(runs.data(), count);
            CopyReversed(runs.data(), count, reversed.data(), reader.vectorPaths);
        }
        int mergedCount = count;
        const int* mergedRuns = runs.data();
        // At other thresholds the merged count stays equal to the plain count, which turns the
        // merged lists off in the table below.
        if (threshold == 128) {
            mergedCount = MergeGaps(runs.data(), count, merged.data());
            merged[static_cast<std::size_t>(mergedCount)] = 0;
            mergedRuns = merged.data();
            if (both) {
                // Merging can make the count even again: {0, 5, 1} becomes {0, 6}, as the gap at
                // the end joins with the terminator, and needs an empty run before it is reversed.
                mergedCount = MakeOdd(merged.data(), mergedCount);
                CopyReversed(merged.data(), mergedCount, reversedMerged.data(), reader.vectorPaths);
            }
        }
        // The reversed lists start at the far end of the same line.
        const int reverseX = rows ? width - 1 : position;
        const int reverseY = rows ? position : height - 1;
        // Each run list goes to every decoder in turn, so that they share its ratio tests; a decoder's own lists
        // come in the same order as ever, and the decoders share nothing else.
        const struct {
            int x;
            int y;
            int count;
            const int* runs;
            int angle;
            // False skips the list for this line; a merged list is read only when its count
            // differs from the plain one's.
            bool read;
            RatioWindowScan* windows;
            bool backwards; // the list of windows read before, reversed
        } lists[] = {
            {x, y, count, runs.data(), scanAngle, true, &lineWindows, false},
            {x, y, mergedCount, mergedRuns, scanAngle, mergedCount != count, &mergedWindows, false},
            {reverseX, reverseY, count, reversed.data(), scanAngle + 180, both, &lineWindows, true},
            {reverseX, reverseY, mergedCount, reversedMerged.data(), scanAngle + 180, both && mergedCount != count,
             &mergedWindows, true},
        };
        // Starts at the maximum so that a line on which no decoder asks for closer lines leaves
        // the step alone.
        int hint = INT_MAX;
        for (const auto& list : lists) {
            if (!list.read) {
                continue;
            }
            // Reading backwards reuses the tests of the forward list, so each forward list must
            // stand before its reversed one in the table. A forward list starts afresh, since the
            // tests of the previous line no longer apply.
            if (list.backwards) {
                list.windows->ReadBackwards(list.count);
            } else {
                list.windows->Forget();
            }
            for (CodeAbstract* decoder : decoders) {
                hint = std::min(hint, decoder->FindFindersWith(*list.windows, list.x, list.y, list.count, list.runs,
                                                               list.angle, threshold, band));
            }
        }
        // Must follow all the lists of this line, since any of them can add to its edges. Slanted
        // scans skip it.
        if (remainder == 0) {
            for (CodeAbstract* decoder : decoders) {
                decoder->CloseEdgeLines(position, true, band);
                decoder->CloseEdgeLines(position, false, band);
            }
        }
        // The smallest hint sets the spacing, at least 1 so that the loop advances. With an
        // interval of 10, a hint of 40 gives steps of 5.
        const int spacing = std::max(hint / 8, 1);
        if (spacing < interval) {
            step = std::min<long long>(step, spacing);
            // The closer step lasts until eight lines in a row bring no hint below the interval;
            // each new one restarts the count, and a wider one doesn't enlarge the step.
            countdown = 8;
        } else if (countdown > 0) {
            --countdown;
            if (countdown == 0) {
                step = interval;
            }
        }
    }
    return 0;
}

int BarReader::ScanLine(int x, int y, int* runs, int threshold, int angle, int* intensities, Rainbow* bandRainbow) {
    // Pixels are counted only until the histogram is analysed; a null pointer turns counting off
    // in both scan paths.
    Rainbow* counted = bandRainbow != nullptr && !bandRainbow->IsAnalysed() ? bandRainbow : nullptr;
    int count = ScanBitonalLine(x, y, runs, threshold, angle, counted);
    // A count of 0 means that the bitonal path could not serve this line. The intensity path
    // returns at least one run, so the two can't be confused.
    if (count == 0) {
        count = ScanIntensities(x, y, runs, threshold, angle, intensities, counted);
    }
    runs[count] = 0;
    if (mergeThinRuns) {
        int out = 0;
        int j = 0;
        // Joins a one-pixel run of either colour with both its neighbours, in place, as the write
        // index never passes the read index. The terminator is copied as a run of its own unless a
        // merge takes it: {0, 5, 1, 4} becomes {0, 10, 0} with a count of 3.
        while (j <= count) {
            if (j < count && runs[j + 1] == 1) {
                runs[out++] = runs[j] + 1 + runs[j + 2];
                j += 3;
            } else {
                runs[out++] = runs[j];
                j += 1;
            }
        }
        count = out;
        runs[count] = 0;
    }
    return count;
}

int BarReader::ScanBitonalLine(int x, int y, int* runs, int threshold, int angle, Rainbow* counted) {
    const bool row = angle == 90 || angle == 270;
    if (!row && angle != 180 && angle != 360) {
        return 0;
    }
    // Between the view's two intensities a pixel is light exactly when it reads 255.
    const BitonalSource source = view->Bitonal();
    // For thresholds from 1 to 255, 0 is dark and 255 is light, so the bits give the same runs as
    // the intensities would. Outside that range all pixels have one colour, and the other path
    // handles it.
    if (source.image == nullptr || threshold <= 0 || threshold > 255 || !HasWholeRows(*source.image) ||
        view->Width() != width || view->Height() != height || width != source.image->bmWidth ||
        height != source.image->bmHeight) {
        return 0;
    }
    const int line = row ? y : x;
    if (line < 0 || line >= (row ? height : width)) {
        return 0;
    }
    const int length = row ? width : height;
    const std::span<uint64_t> words = row ? bitonalLines.Row(source, y) : bitonalLines.Column(source, x);
    if (mask) {
        mask->MaskedStretches(line, row, length, maskStretches);
        // Masked pixels become light before counting and run building, so that they affect both.
        for (const auto& [from, to] : maskStretches) {
            SetBits(words, from, to);
        }
    }
    if (counted != nullptr) {
        const int64_t light = CountSetBits(words);
        counted->Count(255, static_cast<uint64_t>(light));
        counted->Count(0, static_cast<uint64_t>(length - light));
    }
    const int count = RunsOfBits(words, length, runs);
    // The runs are built in ascending order, so the two descending angles need them reversed.
    return angle == 270 || angle == 360 ? ReverseRuns(runs, count) : count;
}

int BarReader::ScanIntensities(int x, int y, int* runs, int threshold, int angle, int* intensities, Rainbow* counted) {
    // The first run is light by convention, so a line that starts dark gets an empty one. At
    // threshold 128, intensities 50, 50, 200 give {0, 2, 1}, and 200, 50, 50 give {1, 2}.
    runs[0] = 0;
    int count = 1;
    bool light = true;
    const auto take = [&](int intensity) {
        if (counted != nullptr) {
            counted->Count(intensity);
        }
        const bool pixelLight = intensity >= threshold;
        if (pixelLight == light) {
            ++runs[count - 1];
        } else {
            runs[count] = 1;
            ++count;
            light = pixelLight;
        }
    };
    const int w = view->Width();
    const int h = view->Height();
    switch (angle) {
    case 90:
    case 270:
        // A line outside the view leaves the single empty run, count 1.
        if (y >= 0 && y < h) {
            view->ReadRow(y, intensities);
            if (mask) {
                mask->MaskRow(y, std::span<int>(intensities, static_cast<std::size_t>(w)));
            }
            for (int k = 0; k < width; ++k) {
                const int px = angle == 90 ? k : width - 1 - k;
                // Positions past the view's own width read as light, so they add no bar.
                take(px < w ? intensities[px] : 255);
            }
        }
        break;
    case 180:
    case 360:
        if (x >= 0 && x < w) {
            view->ReadColumn(x, intensities);
            if (mask) {
                mask->MaskColumn(x, std::span<int>(intensities, static_cast<std::size_t>(h)));
            }
            for (int k = 0; k < height; ++k) {
                const int py = angle == 180 ? k : height - 1 - k;
                take(py < h ? intensities[py] : 255);
            }
        }
        break;
    case 45:
    case 135:
    case 225:
    case 315: {
        // W bounds both the x walk and the y start.
        const long long half = width / 2;
        const long long p = y;
        long long px = 0;
        long long py = 0;
        long long sx = 1;
        long long sy = 1;
        switch (angle) {
        case 45:
            px = p < half ? 0 : p - half;
            py = p < half ? p + half : width - 1;
            sy = -1;
            break;
        case 135:
            px = p > half ? 0 : half - p;
            py = p > half ? p - half : 0;
            break;
        case 225:
            px = p < half ? width - 1 : width + half - p - 1;
            py = p < half ? half - p : 0;
            sx = -1;
            break;
        default:
            px = p < half ? p + half : width - 1;
            py = p < half ? width - 1 : width + half - p - 1;
            sx = -1;
            sy = -1;
            break;
        }
        // Tests only the two edges that the walk is heading for. Each step moves closer to both,
        // so the loop ends.
        const auto inside = [&] {
            switch (angle) {
            case 45:
                return px < width && py >= 0;
            case 135:
                return px < width && py < height;
            case 225:
                return px >= 0 && py < height;
            default:
                return px >= 0 && py >= 0;
            }
        };
        while (inside()) {
            take(view->Intensity(Solvaren::ClampToInt(px), Solvaren::ClampToInt(py)));
            px += sx;
            py += sy;
        }
        break;
    }
    default:
        break;
    }
    return count;
}

// {4, 3, 1, 2, 6} becomes {4, 6, 6}: the dark 3, the gap of 1 and the dark 2 join. A dark run
// takes one gap at most, so {4, 3, 1, 2, 1, 5} becomes {4, 6, 1, 5}.
int BarReader::MergeGaps(const int* runs, int count, int* out) {
    // A light run is always taken as it is; a dark run takes a one-pixel light run after it and the dark run after
    // that, so the next run is light again. Noise merges at random, so the choice is made without a branch.
    int n = 0;
    int i = 0;
    while (i < count) {
        out[n++] = runs[i++];
        if (i == count) {
            break;
        }
        // runs[count] is the terminator, so a gap is never taken from past the list.
        const int merge = runs[i + 1] == 1 ? 1 : 0;
        // The run after the gap is read even when nothing merges, so the index is capped at the
        // terminator for a dark run at the end of the list.
        out[n++] = runs[i] + merge * (1 + runs[std::min(i + 2, count)]);
        // Can go one past the count when the last run is a merged gap, so the loop must test for
        // less than, not for inequality.
        i += 1 + 2 * merge;
    }
    return n;
}

} // namespace dravel
