#pragma once

#include "runtime/DibHeader.h"
#include "runtime/ZelStatus.h"

#include <cstddef>
#include <cstdint>

struct ZelParamBlock;
struct ZelModule;
struct ZelServices;
struct ZelCoroutineThread;
struct zelmap;

// The caller's event callback, in the platform's own convention: 0 continues the module.
using ZelCallback = int (*)(ZelParamBlock* block, int event);

// Request codes of KestovaRequest. Other values reach the module only in EventsViaCallback mode.
enum ZelRequest : int {
    kZelRequestInitialize = 1,
    kZelRequestExecute = 2,
    kZelRequestContinue = 3,
    kZelRequestTerminate = 4,
};

inline constexpr uint32_t kZelBlockSize = 2968;
inline constexpr uint8_t kZelBlockVersion = 20;
inline constexpr uint8_t kZelBlockVersionMinor = 2;
inline constexpr uint16_t kZelRuntimeVersion = 224;
inline constexpr uint16_t kZelRuntimeRevision = 1;
inline constexpr int32_t kZelNestedMarker = -11; // NestedMarker while a module's own request is dispatched

// The format identifier's results (block offsets 0x94c to 0xa09), saved and restored as one copy. The binarise
// module reads its options from the same bytes: the area is shared, only its meaning differs by request.
#pragma pack(push, 1)
struct ZelIdentificationArea {
    uint8_t Reserved94c[4];
    void* PhotoCdInfo; // caller's 150-byte Photo CD description record
    uint8_t Reserved958[0x38];
    uint32_t FormatProperties;
    uint32_t FormatFeatures;
    int32_t Jbig2PageCount;
    int32_t Jbig2PageAssociation;
    uint32_t WantedInfo;
    uint32_t FoundInfo;
    int32_t ImageDataEnd;
    uint8_t Reserved9ac[4];
    int32_t DefaultImageIndex;
    int32_t ImageCount;
    int32_t TiffJpegOffset;
    int32_t JpegSampling;
    uint8_t ExtendedDescriptor[26]; // six kind bytes, u32 width, height, row size, u64 extra value
    uint8_t CodingParamA;
    uint8_t CodingParamB;
    uint8_t JpegPointTransform;
    uint8_t TiffByteOrder; // 'I' or 'M' continues a TIFF query
    uint16_t ContainerCodingValue;
    uint8_t Reserved9e0[2];
    int32_t TiffCompression;
    int32_t TiffPhotometric;
    uint32_t TiffIfdOffset;
    int16_t PdfVersionMajor;
    int16_t PdfVersionMinor;
    uint32_t TiffStripOffset;
    uint32_t TiffStripByteCount;
    uint8_t TiffOrientation;
    uint8_t TiffPredictor;
    uint8_t TiffFillOrder;
    uint8_t TiffT4Options;
    uint16_t ComponentCount;
    uint8_t ReservedA00[2];
    int64_t JpegStreamOffset;
};
#pragma pack(pop)
static_assert(sizeof(ZelIdentificationArea) == 190);

// The request block shared byte for byte with module code: every offset is part of the module contract,
// so the record is packed and the gaps are spelled out. Many pointers sit at offsets that are not
// 8-aligned; read and write them by value through the record (or with memcpy), never through a pointer
// or reference to the member. The caller owns the block and zeroes it before filling it.
#pragma pack(push, 1)
struct ZelParamBlock {
    // Flags bits.
    enum : uint32_t {
        EventsViaCallback = 0x100,  // events go to Callback; the module runs on the calling thread
        NoThreadCheck = 0x200,      // other threads may drive a module that declared a version above 1.0.0
        InCallback = 0x400,         // the caller's callback is running
        AbortAfterCallback = 0x800, // the caller made a request from inside its callback
        ModuleDefined = 0x1000,     // set by the engine for both modules; only the modules read it
        CoroutineMode = 0x4000,     // each request 1, 2 and 4 in a coroutine of its own; events as results
        NoCoroutine = 0x8000,       // on kernels newer than 2.3 run without a coroutine (unless CoroutineMode)
    };

    uint8_t Reserved00[8];
    uint32_t BlockSize;
    uint8_t Version;
    uint8_t VersionMinor;
    uint8_t Reserved0e[2];
    int32_t Status;
    int32_t Opcode;
    DibInfoHeader ImageHeader;
    uint32_t ColorTable[272];
    int32_t CodingVersion;    // the format identifier's results from here to Comment
    int32_t ImageOrientation; // 0..7: twice the quarter turns, plus 1 when lines run reversed
    int32_t CommentCapacity;  // caller's comment buffer size in bytes
    int32_t CommentLength;
    char* Comment;
    uint8_t Reserved498[0xc];
    void* ModuleInstance;
    uint8_t Reserved4ac[8];
    uint8_t* InputStart;
    uint8_t* InputFront;
    uint8_t* InputRear;
    uint8_t* InputEnd;
    uint8_t Reserved4d4[8];
    uint8_t InputFlags;
    uint8_t Reserved4dd[11];
    uint8_t* OutputStart;
    uint8_t* OutputFront;
    uint8_t* OutputRear;
    uint8_t* OutputEnd;
    uint8_t Reserved508[8];
    uint32_t OutputFlags;
    uint8_t Reserved514[8];
    ZelCallback Callback;
    uint32_t Flags;
    uint8_t Reserved528[0x14];
    int32_t ImageIndex; // which image of a multi-image file the format identifier describes
    uint8_t Reserved540[0x52];
    uint16_t ModuleVersionRevision;
    uint16_t ModuleVersionMinor;
    uint16_t ModuleVersionMajor;
    uint8_t Reserved598[0x38];
    uint64_t DispatchClock;
    void* ModuleSource; // a ZelSsmList, a NUL-terminated directory, or null
    void* CallerModule;
    uint8_t Reserved5e8[8];
    int32_t NestedMarker;
    ZelModule* Module;
    ZelCallback SavedCallback;
    uint8_t Reserved604[0x18];
    uint16_t RuntimeVersion;
    uint16_t RuntimeStampLow;
    uint16_t RuntimeStampHigh;
    uint16_t RuntimeRevision;
    ZelServices* Services;
    uint64_t InitThread;
    struct ZelCoroutine* Coroutine;
    uint8_t Reserved63c[0x20];
    uint64_t DispatchThread;
    zelmap* ThreadMap;
    uint8_t Reserved66c[0x94c - 0x66c]; // from 0x900 on: fields of the caller and the module
    ZelIdentificationArea Identification;
    uint8_t ReservedA0a[kZelBlockSize - 0xa0a];
};
#pragma pack(pop)

static_assert(sizeof(ZelParamBlock) == 2968);
static_assert(alignof(ZelParamBlock) == 1);
static_assert(offsetof(ZelParamBlock, BlockSize) == 0x08);
static_assert(offsetof(ZelParamBlock, Version) == 0x0c);
static_assert(offsetof(ZelParamBlock, VersionMinor) == 0x0d);
static_assert(offsetof(ZelParamBlock, Status) == 0x10);
static_assert(offsetof(ZelParamBlock, Opcode) == 0x14);
static_assert(offsetof(ZelParamBlock, ImageHeader) == 0x18);
static_assert(offsetof(ZelParamBlock, ColorTable) == 0x40);
static_assert(offsetof(ZelParamBlock, CodingVersion) == 0x480);
static_assert(offsetof(ZelParamBlock, ImageOrientation) == 0x484);
static_assert(offsetof(ZelParamBlock, CommentCapacity) == 0x488);
static_assert(offsetof(ZelParamBlock, CommentLength) == 0x48c);
static_assert(offsetof(ZelParamBlock, Comment) == 0x490);
static_assert(offsetof(ZelParamBlock, ModuleInstance) == 0x4a4);
static_assert(offsetof(ZelParamBlock, InputStart) == 0x4b4);
static_assert(offsetof(ZelParamBlock, InputFront) == 0x4bc);
static_assert(offsetof(ZelParamBlock, InputRear) == 0x4c4);
static_assert(offsetof(ZelParamBlock, InputEnd) == 0x4cc);
static_assert(offsetof(ZelParamBlock, InputFlags) == 0x4dc);
static_assert(offsetof(ZelParamBlock, OutputStart) == 0x4e8);
static_assert(offsetof(ZelParamBlock, OutputFront) == 0x4f0);
static_assert(offsetof(ZelParamBlock, OutputRear) == 0x4f8);
static_assert(offsetof(ZelParamBlock, OutputEnd) == 0x500);
static_assert(offsetof(ZelParamBlock, OutputFlags) == 0x510);
static_assert(offsetof(ZelParamBlock, Callback) == 0x51c);
static_assert(offsetof(ZelParamBlock, Flags) == 0x524);
static_assert(offsetof(ZelParamBlock, ImageIndex) == 0x53c);
static_assert(offsetof(ZelParamBlock, ModuleVersionRevision) == 0x592);
static_assert(offsetof(ZelParamBlock, ModuleVersionMinor) == 0x594);
static_assert(offsetof(ZelParamBlock, ModuleVersionMajor) == 0x596);
static_assert(offsetof(ZelParamBlock, DispatchClock) == 0x5d0);
static_assert(offsetof(ZelParamBlock, ModuleSource) == 0x5d8);
static_assert(offsetof(ZelParamBlock, CallerModule) == 0x5e0);
static_assert(offsetof(ZelParamBlock, NestedMarker) == 0x5f0);
static_assert(offsetof(ZelParamBlock, Module) == 0x5f4);
static_assert(offsetof(ZelParamBlock, SavedCallback) == 0x5fc);
static_assert(offsetof(ZelParamBlock, RuntimeVersion) == 0x61c);
static_assert(offsetof(ZelParamBlock, RuntimeStampLow) == 0x61e);
static_assert(offsetof(ZelParamBlock, RuntimeStampHigh) == 0x620);
static_assert(offsetof(ZelParamBlock, RuntimeRevision) == 0x622);
static_assert(offsetof(ZelParamBlock, Services) == 0x624);
static_assert(offsetof(ZelParamBlock, InitThread) == 0x62c);
static_assert(offsetof(ZelParamBlock, Coroutine) == 0x634);
static_assert(offsetof(ZelParamBlock, DispatchThread) == 0x65c);
static_assert(offsetof(ZelParamBlock, ThreadMap) == 0x664);
static_assert(offsetof(ZelParamBlock, Identification) == 0x94c);
static_assert(offsetof(ZelParamBlock, Identification) + offsetof(ZelIdentificationArea, PhotoCdInfo) == 0x950);
static_assert(offsetof(ZelParamBlock, Identification) + offsetof(ZelIdentificationArea, FormatProperties) == 0x990);
static_assert(offsetof(ZelParamBlock, Identification) + offsetof(ZelIdentificationArea, FormatFeatures) == 0x994);
static_assert(offsetof(ZelParamBlock, Identification) + offsetof(ZelIdentificationArea, Jbig2PageCount) == 0x998);
static_assert(offsetof(ZelParamBlock, Identification) + offsetof(ZelIdentificationArea, Jbig2PageAssociation) == 0x99c);
static_assert(offsetof(ZelParamBlock, Identification) + offsetof(ZelIdentificationArea, WantedInfo) == 0x9a0);
static_assert(offsetof(ZelParamBlock, Identification) + offsetof(ZelIdentificationArea, FoundInfo) == 0x9a4);
static_assert(offsetof(ZelParamBlock, Identification) + offsetof(ZelIdentificationArea, ImageDataEnd) == 0x9a8);
static_assert(offsetof(ZelParamBlock, Identification) + offsetof(ZelIdentificationArea, DefaultImageIndex) == 0x9b0);
static_assert(offsetof(ZelParamBlock, Identification) + offsetof(ZelIdentificationArea, ImageCount) == 0x9b4);
static_assert(offsetof(ZelParamBlock, Identification) + offsetof(ZelIdentificationArea, TiffJpegOffset) == 0x9b8);
static_assert(offsetof(ZelParamBlock, Identification) + offsetof(ZelIdentificationArea, JpegSampling) == 0x9bc);
static_assert(offsetof(ZelParamBlock, Identification) + offsetof(ZelIdentificationArea, ExtendedDescriptor) == 0x9c0);
static_assert(offsetof(ZelParamBlock, Identification) + offsetof(ZelIdentificationArea, CodingParamA) == 0x9da);
static_assert(offsetof(ZelParamBlock, Identification) + offsetof(ZelIdentificationArea, CodingParamB) == 0x9db);
static_assert(offsetof(ZelParamBlock, Identification) + offsetof(ZelIdentificationArea, JpegPointTransform) == 0x9dc);
static_assert(offsetof(ZelParamBlock, Identification) + offsetof(ZelIdentificationArea, TiffByteOrder) == 0x9dd);
static_assert(offsetof(ZelParamBlock, Identification) + offsetof(ZelIdentificationArea, ContainerCodingValue) == 0x9de);
static_assert(offsetof(ZelParamBlock, Identification) + offsetof(ZelIdentificationArea, TiffCompression) == 0x9e2);
static_assert(offsetof(ZelParamBlock, Identification) + offsetof(ZelIdentificationArea, TiffPhotometric) == 0x9e6);
static_assert(offsetof(ZelParamBlock, Identification) + offsetof(ZelIdentificationArea, TiffIfdOffset) == 0x9ea);
static_assert(offsetof(ZelParamBlock, Identification) + offsetof(ZelIdentificationArea, PdfVersionMajor) == 0x9ee);
static_assert(offsetof(ZelParamBlock, Identification) + offsetof(ZelIdentificationArea, PdfVersionMinor) == 0x9f0);
static_assert(offsetof(ZelParamBlock, Identification) + offsetof(ZelIdentificationArea, TiffStripOffset) == 0x9f2);
static_assert(offsetof(ZelParamBlock, Identification) + offsetof(ZelIdentificationArea, TiffStripByteCount) == 0x9f6);
static_assert(offsetof(ZelParamBlock, Identification) + offsetof(ZelIdentificationArea, TiffOrientation) == 0x9fa);
static_assert(offsetof(ZelParamBlock, Identification) + offsetof(ZelIdentificationArea, TiffPredictor) == 0x9fb);
static_assert(offsetof(ZelParamBlock, Identification) + offsetof(ZelIdentificationArea, TiffFillOrder) == 0x9fc);
static_assert(offsetof(ZelParamBlock, Identification) + offsetof(ZelIdentificationArea, TiffT4Options) == 0x9fd);
static_assert(offsetof(ZelParamBlock, Identification) + offsetof(ZelIdentificationArea, ComponentCount) == 0x9fe);
static_assert(offsetof(ZelParamBlock, Identification) + offsetof(ZelIdentificationArea, JpegStreamOffset) == 0xa02);

// One stored module of a ZelSsmList: its name ("zelx8820") and its SSM container.
struct ZelSsmEntry {
    const char* Name;
    const uint8_t* Data;
    uint64_t Size;
};
static_assert(sizeof(ZelSsmEntry) == 24);

// The caller's list of stored modules, handed over in ModuleSource. The marker tells it apart from a
// directory string; NextLocation (a directory or null) is searched when no entry serves.
inline constexpr char kZelSsmListMarker[] = "\\..\\ZelSsmList";

struct ZelSsmList {
    char Marker[16];
    uint64_t EntryCount;
    const ZelSsmEntry* Entries;
    const char* NextLocation;
};
static_assert(sizeof(kZelSsmListMarker) <= sizeof(ZelSsmList::Marker));
static_assert(offsetof(ZelSsmList, EntryCount) == 16);
static_assert(offsetof(ZelSsmList, Entries) == 24);
static_assert(offsetof(ZelSsmList, NextLocation) == 32);

// The coroutine of one block (allocated zeroed by the runtime, kept in the block's Coroutine field).
// Driven only by the block's dispatching thread and its coroutine thread, one of them at a time.
struct ZelCoroutine {
    ZelParamBlock* Block;
    ZelModule* Module;
    int PendingRequest;
    int LastResult; // the module's last return or its last event
    ZelCoroutineThread* Coroutine;
    uint64_t DispatchThread;  // runtime thread id of the dispatching thread
    uint64_t CoroutineThread; // runtime thread id of the coroutine, set by its body when it starts
};
