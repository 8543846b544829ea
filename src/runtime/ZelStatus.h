#pragma once

// Results of KestovaRequest and every status the runtime leaves in a block's Status field, named once.
// Statuses are negative so that they never meet the engine's 9000 series; modules write their own
// (negative) codes into the same field, and those pass through unchanged.

// KestovaRequest results. Any other value is an event raised by the module (module-defined code).
inline constexpr int kZelResultDone = 1;
inline constexpr int kZelResultFailed = 2; // Status holds the reason
inline constexpr int kZelResultNoBlock = 9;
inline constexpr int kZelResultThreadsAlive = 23; // a thread the module started still runs

// Dispatcher and module registry.
inline constexpr int kZelStatusBadRequest = -1301;          // unknown request code, or out of order on a coroutine
inline constexpr int kZelStatusNotAttached = -1501;         // request 2..4 without ModuleInstance or Module
inline constexpr int kZelStatusAlreadyAttached = -1502;     // request 1 with ModuleInstance already set
inline constexpr int kZelStatusUnexpectedResult = -1505;    // KestovaRunToCompletion met an unknown result
inline constexpr int kZelStatusOpcode10 = -1506;            // opcode 10 is never served
inline constexpr int kZelStatusNoFamilyModule = -1548;      // loaded, but no registration for the family
inline constexpr int kZelStatusModuleNotFound = -2101;      // no source holds the module
inline constexpr int kZelStatusNoEntry = -2102;             // the image has no export ordinal 6
inline constexpr int kZelStatusDropReference = -2104;       // written by a module: drop to one reference
inline constexpr int kZelStatusBadVersion = -2105;          // Version is not 20
inline constexpr int kZelStatusInitFailed = -2106;          // the runtime could not be initialised
inline constexpr int kZelStatusWrongThread = -2110;         // request from a thread not allowed to make it
inline constexpr int kZelStatusCannotSwitch = -2111;        // the coroutine cannot be switched to from here
inline constexpr int kZelStatusCallbackWrongThread = -2112; // callback entry called from another thread
inline constexpr int kZelStatusNoCallback = -2205;          // event in callback mode without a caller callback
inline constexpr int kZelStatusRequestInCallback = -2209;   // request on a block from inside its own callback
inline constexpr int kZelStatusOutOfMemory = -7003;

// Format identifier.
inline constexpr int kZelStatusNothingRecognised = -1009;
inline constexpr int kZelStatusNotThisFormat = -1008;
inline constexpr int kZelStatusDataTooShort = -1515;
inline constexpr int kZelStatusRefusedByInputFlag = -1547;
inline constexpr int kZelStatusNoInputWindow = -7010;
inline constexpr int kZelStatusUnsupportedFeature = -1016; // the container uses a feature the runtime lacks
inline constexpr int kZelStatusNoSuchImage = -1703;        // the requested page is not in the file
inline constexpr int kZelStatusJbig2 = -2700;
inline constexpr int kZelStatusJpegXrVersion = -1507;
inline constexpr int kZelStatusJpegXrPixelFormat = -3605;
inline constexpr int kZelStatusOffsetTooLarge = -7900;   // a TIFF directory offset beyond 32 bits
inline constexpr int kZelStatusCalsType2 = -7004;        // a CALS raster of type 2
inline constexpr int kZelStatusModcaStructure = -2301;   // a structured field's length, extension or padding, or a
                                                         // Begin Page or End Document out of place
inline constexpr int kZelStatusModcaIdentifier = -2302;  // a structured field identifier not beginning with 0xD3
inline constexpr int kZelStatusModcaPageInImage = -2303; // End Page inside the image data
inline constexpr int kZelStatusIocaIdeSize = -2304;      // IDE size other than 1 and 4
inline constexpr int kZelStatusIocaImageSize = -2305;    // Image Size parameter shorter than 9 bytes
inline constexpr int kZelStatusIocaUnsupported = -2306;  // a compression, recording or IDE structure not supported
inline constexpr int kZelStatusIocaUndefined = -2307;    // a compression or recording value not defined
inline constexpr int kZelStatusModcaEmptyPage = -2322;   // End Page without image or text
