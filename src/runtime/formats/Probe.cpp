/*
 * Reads bytes from an input window that may wrap round the end of its buffer, and runs detector
 * bodies under a common failure protocol. A wrapped window has two runs, InputFront to InputEnd
 * and then InputStart to InputRear; the cursor's segmentEnd tells which one it is in. The readers
 * hide the change of run from the detectors. When data runs out they store a status and throw, and
 * RunProbeDetector turns that into a result.
 */
#include "runtime/formats/Probe.h"

#include <cstring>

namespace {

bool IsWrapped(const ZelParamBlock* block) {
    return block->InputFront > block->InputRear;
}

// True when the cursor's run is the last one: no run follows, or the second run is empty.
bool InLastRun(const ProbeContext* context) {
    const ZelParamBlock* block = context->block;
    return context->segmentEnd == block->InputRear || block->InputRear == block->InputStart;
}

// Moves the cursor count bytes on, through at most one change of run; the bytes passed over are copied to out
// when it is given.
void Advance(ProbeContext* context, uint64_t count, uint8_t* out) {
    const ZelParamBlock* block = context->block;
    const auto left = static_cast<uint64_t>(context->segmentEnd - context->cursor);
    // A count that just uses up the run leaves the cursor at its end; the next read makes the
    // change of run.
    if (count <= left) {
        if (out != nullptr && count > 0) {
            std::memcpy(out, context->cursor, count);
        }
        context->cursor += count;
        return;
    }
    if (InLastRun(context)) {
        ProbeFail(context, kZelStatusDataTooShort);
    }
    const uint64_t rest = count - left;
    // Checked before the copy, so a failure leaves both the cursor and the caller's buffer as they
    // were. With 3 bytes left and a count of 5, rest is 2: 3 bytes come from here, 2 from
    // InputStart.
    if (rest > static_cast<uint64_t>(block->InputRear - block->InputStart)) {
        ProbeFail(context, kZelStatusDataTooShort);
    }
    if (out != nullptr) {
        if (left > 0) {
            std::memcpy(out, context->cursor, left);
        }
        std::memcpy(out + left, block->InputStart, rest);
    }
    context->cursor = block->InputStart + rest;
    context->segmentEnd = block->InputRear;
}

} // namespace

ProbeContext ProbeStart(ZelParamBlock* block) noexcept {
    ProbeContext context;
    context.block = block;
    context.cursor = block->InputFront;
    context.segmentEnd = IsWrapped(block) ? block->InputEnd : block->InputRear;
    return context;
}

void ProbeFail(ProbeContext* context, int status) {
    // Must be stored before the throw, because RunProbeDetector looks at the block's status and
    // not at the one in the exception.
    context->block->Status = status;
    throw ProbeFailure{status};
}

uint8_t ProbeReadByte(ProbeContext* context) {
    if (context->cursor == context->segmentEnd) {
        if (InLastRun(context)) {
            ProbeFail(context, kZelStatusDataTooShort);
        }
        context->cursor = context->block->InputStart;
        context->segmentEnd = context->block->InputRear;
    }
    return *context->cursor++;
}

uint16_t ProbeReadU16BE(ProbeContext* context) {
    // Read in a statement of its own, since the order in which the operands of | are evaluated is
    // not fixed.
    const uint16_t high = ProbeReadByte(context);
    return static_cast<uint16_t>(high << 8 | ProbeReadByte(context));
}

uint16_t ProbeReadU16LE(ProbeContext* context) {
    const uint16_t low = ProbeReadByte(context);
    return static_cast<uint16_t>(low | ProbeReadByte(context) << 8);
}

uint32_t ProbeReadU32BE(ProbeContext* context) {
    const uint32_t high = ProbeReadU16BE(context);
    return high << 16 | ProbeReadU16BE(context);
}

uint32_t ProbeReadU32LE(ProbeContext* context) {
    uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        value |= static_cast<uint32_t>(ProbeReadByte(context)) << shift;
    }
    return value;
}

void ProbeSkip(ProbeContext* context, uint64_t count) {
    Advance(context, count, nullptr);
}

void ProbeReadBlock(ProbeContext* context, void* buffer, uint64_t count) {
    Advance(context, count, static_cast<uint8_t*>(buffer));
}

// The offset counts from the window's first byte, not from the cursor. Seeking to the very end
// succeeds, and the next read fails.
void ProbeSeek(ProbeContext* context, uint64_t offset) {
    const ZelParamBlock* block = context->block;
    const uint8_t* end = IsWrapped(block) ? block->InputEnd : block->InputRear;
    const auto firstRun = static_cast<uint64_t>(end - block->InputFront);
    if (offset <= firstRun) {
        context->cursor = block->InputFront + offset;
        context->segmentEnd = end;
        return;
    }
    if (!IsWrapped(block) || offset - firstRun > static_cast<uint64_t>(block->InputRear - block->InputStart)) {
        ProbeFail(context, kZelStatusDataTooShort);
    }
    context->cursor = block->InputStart + (offset - firstRun);
    context->segmentEnd = block->InputRear;
}

void ProbeUnread(ProbeContext* context, uint64_t count) {
    // ProbeInternalError is not a ProbeFailure, so it passes through RunProbeDetector to its
    // caller.
    if (count > ProbeTell(context)) {
        throw ProbeInternalError("ProbeUnread: more bytes than were read");
    }
    const ZelParamBlock* block = context->block;
    if (IsWrapped(block) && context->segmentEnd == block->InputRear) {
        const auto before = static_cast<uint64_t>(context->cursor - block->InputStart);
        // Steps back into the first run. With 1 byte read from the second run and a count of 4,
        // the cursor lands 3 bytes before InputEnd; the test against ProbeTell keeps it from going
        // below InputFront.
        if (count > before) {
            context->cursor = block->InputEnd - (count - before);
            context->segmentEnd = block->InputEnd;
            return;
        }
    }
    context->cursor -= count;
}

uint64_t ProbeTell(const ProbeContext* context) noexcept {
    const ZelParamBlock* block = context->block;
    // In a wrapped window InputRear lies below InputFront and so cannot equal InputEnd, which
    // makes segmentEnd enough to tell the runs apart.
    if (IsWrapped(block) && context->segmentEnd == block->InputRear) {
        return static_cast<uint64_t>(context->cursor - block->InputStart) +
               static_cast<uint64_t>(block->InputEnd - block->InputFront);
    }
    return static_cast<uint64_t>(context->cursor - block->InputFront);
}

uint64_t ProbeLength(const ProbeContext* context) noexcept {
    const ZelParamBlock* block = context->block;
    if (!IsWrapped(block)) {
        return static_cast<uint64_t>(block->InputRear - block->InputFront);
    }
    return static_cast<uint64_t>(block->InputEnd - block->InputFront) +
           static_cast<uint64_t>(block->InputRear - block->InputStart);
}

int RunProbeDetector(ZelParamBlock* block, ProbeContext context, ProbeDetectorBody body) {
    try {
        return body(block, &context);
    } catch (const ProbeFailure&) {
        // What the body stored before it failed is not undone. The context is a copy, so the
        // caller's cursor does not move.
        if ((block->Identification.FoundInfo & kFoundFormat) != 0) {
            return block->Status == 0 ? 1 : 0;
        }
        block->Status = 0;
        return 0;
    }
}
