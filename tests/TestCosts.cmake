# Included by ctest after each test folder's gtest cases are listed (solvaren_test_executable adds it). A fresh build
# folder has no timing history, so ctest started tests in the order they are listed and the longest ones, listed
# late, ran on alone at the end; a COST makes ctest start them first. Seconds from one default run, only relative
# sizes matter; a name that no longer exists is ignored, and a run's own history overrides these once it exists.
# The tests added by add_test carry their COST where they are added.
foreach(entry
        "375 WriterQR.EveryByteAndPairReadsBack"
        "320 DataBarReading.PeersAgree"
        "277 QRFormat.ReadsZintSymbols"
        "244 FormatIdentify.FilesMadeByZintAndImageMagick"
        "231 FormatIdentify.ToolPrintsOneLinePerFile"
        "231 FormatIdentify.ChainPlaces"
        "206 BandScanZint.EveryRowAtEveryScaleAndTurn"
        "201 WriterPDF417RoundTrip.LevelsByColumns"
        "192 Parts/FormatIdentifyMutated.FilesEndWithAKnownStatus/5"
        "178 Parts/FormatIdentifyMutated.FilesEndWithAKnownStatus/4"
        "174 FormatIdentifyHostile.CutFiles"
        "171 Parts/FormatIdentifyMutated.FilesEndWithAKnownStatus/1"
        "170 Parts/FormatIdentifyMutated.FilesEndWithAKnownStatus/0"
        "169 Parts/FormatIdentifyMutated.FilesEndWithAKnownStatus/2"
        "164 DataMatrixReading.DmtxwriteSymbolsOfEveryScheme"
        "155 Parts/FormatIdentifyMutated.FilesEndWithAKnownStatus/3"
        "132 PDF417ErrorCorrection.SeededSweepWithinCapacity"
        "113 WriterQR.RandomBytesEveryVersionInZxing"
        "97 WriterDataMatrix.EverySizeFullOfRandomBytes"
        "96 QRReading.VersionsLevelsAndTurns"
        "89 PDF417ErrorCorrection.SeededSweepBeyondCapacityNeverClaimsSuccessWithSyndromesLeft"
        "87 MicroPDF417Reading.EveryVariantScaleAndTurn"
        "78 DataMatrixLocation.LocatesZintSymbols"
        "75 MicroPDF417Detection.ZintSymbolsOfEveryVariantInEveryQuarterTurn"
        "67 WriterDataMatrix.PeersReadTheSymbols"
        "61 PeLoaderSweep.SeededMutationsLoadCleanlyOrFail"
        "59 DataMatrixReading.PeersReadEverySize"
        "58 DataBarReading.EveryScaleAndTurn"
        "58 Noise/BitmapWalkFollowInk.MatchesTheBoundedWalk/Density5Gap65  # GetParam() = (5, false, 65)"
        "52 Noise/BitmapWalkFollowInk.MatchesTheBoundedWalk/Density5InvertedGap65  # GetParam() = (5, true, 65)"
        "51 Noise/BitmapWalkFollowInk.MatchesTheBoundedWalk/Density8Gap65  # GetParam() = (8, false, 65)"
        "51 AztecReading.TurnedAndMirrored"
        "50 Noise/BitmapWalkFollowInk.MatchesTheBoundedWalk/Density8InvertedGap65  # GetParam() = (8, true, 65)"
        "49 WriterHostile.AMillionBytes"
        "48 ZintCaseTable.ZbarimgAgrees"
        "43 MicroPDF417RapFinder.ZintSymbolsOfEveryVariant"
    )
    string(REGEX MATCH "^([0-9]+) (.+)$" entry "${entry}")
    set_tests_properties("${CMAKE_MATCH_2}" PROPERTIES COST ${CMAKE_MATCH_1})
endforeach()
