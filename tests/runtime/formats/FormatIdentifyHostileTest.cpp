#include "runtime/formats/FormatBytes.h"
#include "support/SanitizerBuild.h"
#include "support/ZintRunner.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <set>

using Solvaren::Test::IdentifyBytes;

namespace {

// Every status the identifier and its detectors may leave.
bool KnownStatus(int status) {
    static const std::set<int> known = {0,     -7010, -1547, -1009, -1008, -1515, -1016, -7004, -1703, -2301, -2302,
                                        -2303, -2304, -2305, -2306, -2307, -2322, -2700, -1507, -3605, -7900};
    return known.count(status) != 0;
}

void ExpectSound(const std::vector<uint8_t>& bytes, const std::function<void(ZelParamBlock&)>& setup = {}) {
    const auto call = IdentifyBytes(bytes, setup);
    ASSERT_TRUE(call.result == 0 || call.result == 1);
    ASSERT_TRUE(KnownStatus(call.block->Status)) << call.block->Status;
}

// The fixture files the identifier recognises, made by the format tests' shell commands once for all the test
// processes of a run.
std::vector<std::vector<uint8_t>> Seeds() {
    const std::string make =
        "'" SOLVAREN_ZINT "' -b 20 -d HELLO-123 -o t.png && '" SOLVAREN_ZINT
        "' -b 20 -d HELLO-123 -o t.bmp && '" SOLVAREN_CONVERT "' t.bmp t.jpg && '" SOLVAREN_CONVERT
        "' t.bmp -depth 8 t.jp2 && '" SOLVAREN_CONVERT "' t.bmp -depth 8 t.j2k && '" SOLVAREN_CONVERT
        "' t.bmp -resize 32x32! t.ico && '" SOLVAREN_CONVERT
        "' t.bmp -type Palette -compress RLE BMP3:rle.bmp && '" SOLVAREN_CONVERT "' t.bmp t.tga && '" SOLVAREN_CONVERT
        "' t.bmp -compress RLE rle.tga && '" SOLVAREN_CONVERT "' t.bmp t.pgm && '" SOLVAREN_CONVERT
        "' t.bmp -compress none t.pbm && '" SOLVAREN_CONVERT "' t.bmp t.wbmp && '" SOLVAREN_CONVERT
        "' t.bmp t.bmp t.dcx && '" SOLVAREN_ZINT "' -b 20 -d HELLO-123 -o t.pcx && '" SOLVAREN_CONVERT
        "' t.bmp t.bmp -transparent white t.gif && '" SOLVAREN_ZINT
        "' -b 20 -d HELLO-123 -o t.tif && '" SOLVAREN_CONVERT
        "' t.bmp -type TrueColor -depth 8 -compress LZW rgb.tif && '" SOLVAREN_CONVERT
        "' t.bmp t.cals && '" SOLVAREN_CONVERT "' t.bmp -resize 768x512! t.pcd";
    const std::string dir =
        Solvaren::Test::SharedFixtureFolder("formats-hostile", make, [&make](const std::string& folder) {
            if (Solvaren::Test::RunProgram({"/bin/sh", "-c", "cd '" + folder + "' && " + make}, nullptr) != 0) {
                throw std::runtime_error("cannot make the hostile seeds");
            }
        });
    std::vector<std::vector<uint8_t>> seeds;
    for (const char* name :
         {"t.png", "t.bmp", "t.jpg", "t.jp2", "t.j2k", "t.ico", "rle.bmp", "t.tga", "rle.tga", "t.pgm", "t.pbm",
          "t.wbmp", "t.dcx", "t.pcx", "t.gif", "t.tif", "rgb.tif", "t.cals", "t.pcd"}) {
        seeds.push_back(Solvaren::Test::ReadFileBytes(dir + "/" + name));
    }
    seeds.back().resize(4096); // the Photo CD pack's header; the image data adds nothing
    // Hand-built headers of the formats no tool here writes.
    Solvaren::Test::FileBytes jbig2;
    jbig2.Text("\x97JB2\r\n\x1a\n").U8(1).U32BE(1).U32BE(0).U8(48).U8(0).U8(1).U32BE(19);
    jbig2.U32BE(100).U32BE(50).U32BE(0).U32BE(0).U8(0).U16BE(0).U32BE(1).U8(51).U8(0).U8(0).U32BE(0);
    seeds.push_back(jbig2.bytes);
    Solvaren::Test::FileBytes wsq;
    wsq.U8(0xFF).U8(0xA0).U8(0xFF).U8(0xA8).U16BE(4).U16BE(0).U8(0xFF).U8(0xA2).U16BE(17).Fill(15, 1);
    seeds.push_back(wsq.bytes);
    Solvaren::Test::FileBytes jxr;
    jxr.Text("II\xBC").U8(1).U32LE(8).U16LE(2).U16LE(0xBC80).U16LE(4).U32LE(1).U32LE(300);
    jxr.U16LE(0xBC01).U16LE(1).U32LE(16).U32LE(38).U32LE(0);
    jxr.Append({0x24, 0xC3, 0xDD, 0x6F, 0x03, 0x4E, 0xFE, 0x4B, 0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x08});
    seeds.push_back(jxr.bytes);
    Solvaren::Test::FileBytes container;
    container.Text("ZEL2").U8(1).U32LE(8).U16LE(0).U16LE(0).Fill(4, 0);
    container.U8(5).U32LE(8).Text("JPEG").U16LE(1).U16LE(0);
    container.U8(25).U32LE(10).U16LE(0).U16LE(2).Fill(6, 7);
    container.U8(22).U32LE(5).Text("hello");
    container.U8(6).U32LE(0).Append(seeds[2]);
    seeds.push_back(container.bytes);
    // WBMP sizes of many continuation bytes: zero groups, and values past 32 bits.
    Solvaren::Test::FileBytes wbmp;
    wbmp.U8(0).U8(0).Fill(7, 0x80).U8(0x05).Fill(6, 0x81).U8(0x01).Fill(32, 0);
    seeds.push_back(wbmp.bytes);
    // TIFF directories with bits per sample, resolutions and a colour map out of line, in both byte orders.
    for (const bool big : {false, true}) {
        Solvaren::Test::FileBytes tiff;
        const auto u16 = [&tiff, big](uint32_t v) { big ? tiff.U16BE(v) : tiff.U16LE(v); };
        const auto u32 = [&tiff, big](uint32_t v) { big ? tiff.U32BE(v) : tiff.U32LE(v); };
        tiff.Text(big ? "MM" : "II");
        u16(42);
        u32(8);
        u16(8);
        const uint32_t entries[8][4] = {{256, 3, 1, 4},   {257, 4, 1, 4},   {258, 3, 3, 110}, {262, 3, 1, 3},
                                        {282, 5, 1, 116}, {283, 5, 1, 116}, {296, 3, 1, 2},   {320, 3, 48, 124}};
        for (const auto& e : entries) {
            u16(e[0]);
            u16(e[1]);
            u32(e[2]);
            e[1] == 3 && e[2] == 1 ? (u16(e[3]), u16(0)) : u32(e[3]);
        }
        u32(0);
        for (const uint32_t v : {4u, 4u, 4u}) {
            u16(v);
        }
        u32(300);
        u32(1);
        for (int i = 0; i < 48; ++i) {
            u16(static_cast<uint32_t>(i) * 0x500);
        }
        seeds.push_back(tiff.bytes);
    }
    // CALS records that fill all their 128 bytes, without a blank or a NUL to end a value.
    Solvaren::Test::FileBytes cals;
    cals.Text("srcdocid: ").Fill(118, '7');
    for (const char* key : {"rorient: ", "rpelcnt: ", "rdensty: ", "rtype: "}) {
        cals.Text(key).Fill(128 - std::strlen(key), '9');
    }
    cals.Text("rorient: 90").Fill(117, '0');
    seeds.push_back(cals.bytes);
    Solvaren::Test::FileBytes g4;
    g4.U8(0x80).U8(0).U8(0).U8(0).U16LE(100).U16LE(13).Fill(30, 0).U16BE(300).Fill(64, 0);
    seeds.push_back(g4.bytes);
    Solvaren::Test::FileBytes pdf;
    pdf.Fill(900, 'x').Text("%%abc%%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    seeds.push_back(pdf.bytes);
    Solvaren::Test::FileBytes photoCd;
    photoCd.Fill(32, 0xFF).Fill(2016, 0).Text("PCD_IPI").Fill(400, 'p');
    seeds.push_back(photoCd.bytes);
    for (const char* drawing : {"AC1015\n", "(DWF V06.00)\n", "AutoCAD Binary DXF\r\n\x1a",
                                "999\ncomment\n  0\r\nSECTION\r\n  2\r\nHEADER\r\n"}) {
        Solvaren::Test::FileBytes cad;
        cad.Text(drawing).Fill(1, 0).Fill(40, '\n');
        seeds.push_back(cad.bytes);
    }
    // MO:DCA documents: a page of text whose descriptor has 0 units in either unit base, and a page whose image
    // content runs over a continued, padded IPD field into the next one; and a bare IOCA object.
    const auto field = [](Solvaren::Test::FileBytes& f, uint32_t id, uint8_t flags, const std::vector<uint8_t>& data) {
        f.U8(0x5A).U16BE(static_cast<uint32_t>(8 + data.size())).U8(id >> 16).U8(id >> 8).U8(id).U8(flags).U16BE(0);
        f.Append(data);
    };
    const std::vector<uint8_t> ioca = {0x70, 0x00, 0x91, 0x01, 0xFF, 0x94, 0x09, 0x00, 0x07, 0xD0, 0x07,
                                       0xD0, 0x06, 0xA4, 0x08, 0x98, 0x95, 0x02, 0x82, 0x01, 0x96, 0x01,
                                       0x04, 0x9B, 0x06, 0x01, 0x02, 0x00, 0x00, 0x00, 0x04, 0xFE, 0x92,
                                       0x00, 0x04, 0xAA, 0xAA, 0xAA, 0xAA, 0x93, 0x00, 0x71, 0x00};
    for (const uint8_t unitBase : {0, 1}) {
        Solvaren::Test::FileBytes modca;
        field(modca, 0xD3A8A8, 0, {'D', 'O', 'C'});
        field(modca, 0xD3A8AF, 0, {'P', 'G'});
        field(modca, 0xD3A6AF, 0, {unitBase, unitBase, 0, 0, 0, 0, 0, 0x2F, 0xD0, 0, 0x3D, 0xE0, 0, 0, 0});
        field(modca, 0xD3EE9B, 0, {0x2B, 0xD3, 0x03});
        field(modca, 0xD3A9AF, 0, {'P', 'G'});
        field(modca, 0xD3A8AF, 0, {'P', 'G'});
        std::vector<uint8_t> padded(ioca.begin(), ioca.begin() + 20);
        padded.insert(padded.end(), {0x00, 0x00, 0x03});
        field(modca, 0xD3EEFB, 0x14, padded);
        field(modca, 0xD3EEFB, 0, {ioca.begin() + 20, ioca.end()});
        field(modca, 0xD3A9AF, 0, {'P', 'G'});
        field(modca, 0xD3A9A8, 0, {'D', 'O', 'C'});
        seeds.push_back(modca.bytes);
    }
    seeds.push_back(ioca);
    return seeds;
}

const std::vector<std::vector<uint8_t>>& SeedFiles() {
    static const auto seeds = Seeds();
    return seeds;
}

auto WantEverything(ZelParamBlock& block) {
    thread_local uint8_t photoCdRecord[150];
    block.Identification.WantedInfo = 0xFFFFFFFF;
    block.Identification.PhotoCdInfo = photoCdRecord;
    block.CommentCapacity = 16;
}

} // namespace

// Every seed cut at each length up to 2 KB, and 64 lengths beyond: every call ends, with a known status.
TEST(FormatIdentifyHostile, CutFiles) {
    for (const auto& seed : SeedFiles()) {
        const size_t limit = std::min<size_t>(seed.size(), 2048 + 64);
        const size_t step = Solvaren::Test::kSanitizerBuild ? 7 : 1;
        for (size_t n = 0; n <= limit; n += (n < 2048 ? step : 1)) {
            SCOPED_TRACE(n);
            ExpectSound(std::vector<uint8_t>(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(n)),
                        WantEverything);
        }
    }
}

// Seeded mutations of each seed's first 2 KB: random bytes and length fields set to the values that break
// arithmetic, in both byte orders. One stream of mutations over every seed, in parts that the sanitizer build's
// shards share out: each part draws every mutation and identifies those of its own seeds.
class FormatIdentifyMutated : public ::testing::TestWithParam<int> {};
constexpr int kMutatedParts = 6;

TEST_P(FormatIdentifyMutated, FilesEndWithAKnownStatus) {
    const int rounds = Solvaren::Test::kSanitizerBuild ? 1000 : 10000;
    const uint32_t lengths[] = {0, 1, 0x7FFFFFFF, 0xFFFFFFF4, 0xFFFFFFFF};
    std::mt19937 random(20261213);
    for (size_t s = 0; s < SeedFiles().size(); ++s) {
        const auto& seed = SeedFiles()[s];
        const size_t span = std::min<size_t>(seed.size(), 2048);
        for (int round = 0; round < rounds; ++round) {
            std::vector<uint8_t> bytes = seed;
            const int edits = 1 + static_cast<int>(random() % 4);
            for (int e = 0; e < edits; ++e) {
                const size_t at = random() % span;
                if (random() % 2 == 0 || at + 4 > bytes.size()) {
                    bytes[at] = static_cast<uint8_t>(random());
                    continue;
                }
                const uint32_t value = lengths[random() % 5];
                const bool bigEndian = random() % 2 == 0;
                for (int i = 0; i < 4; ++i) {
                    bytes[at + i] = static_cast<uint8_t>(value >> (bigEndian ? 24 - 8 * i : 8 * i));
                }
            }
            if (random() % 8 == 0) {
                bytes.resize(random() % (bytes.size() + 1));
            }
            const long wrap = random() % 4 == 0 ? static_cast<long>(random() % (bytes.size() + 1)) : -1;
            if (static_cast<int>(s % kMutatedParts) != GetParam()) {
                continue;
            }
            SCOPED_TRACE(::testing::Message() << "seed " << s << " round " << round);
            const auto call = IdentifyBytes(bytes, WantEverything, wrap);
            ASSERT_TRUE(KnownStatus(call.block->Status)) << call.block->Status;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, FormatIdentifyMutated, ::testing::Range(0, kMutatedParts));

// Random windows of noise: the embedded-JPEG search runs to the end of each.
TEST(FormatIdentifyHostile, NoiseWindows) {
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> bytes(random() % 4096);
        for (uint8_t& b : bytes) {
            b = static_cast<uint8_t>(random() % 3 == 0 ? 0xFF : random() % 2 == 0 ? 0xD8 : random());
        }
        ExpectSound(bytes, WantEverything);
    }
}

// TIFF counts and offsets at their limits: entry counts of 0xFFFF, offsets of 0xFFFFFFFF, directories that point
// at each other, in the plain and the compact layout and as continuations.
TEST(FormatIdentifyHostile, TiffLimits) {
    std::vector<std::vector<uint8_t>> files;
    for (const uint32_t next : {0xFFFFFFFFu, 8u, 0u}) {
        for (const uint32_t count : {0xFFFFu, 1u}) {
            Solvaren::Test::FileBytes f;
            f.Text("II").U16LE(42).U32LE(8).U16LE(count);
            f.U16LE(273).U16LE(4).U32LE(1).U32LE(0xFFFFFFFF);
            f.U16LE(279).U16LE(4).U32LE(1).U32LE(0xFFFFFFFF);
            f.U16LE(282).U16LE(5).U32LE(0xFFFFFFFF).U32LE(0xFFFFFFFF);
            f.U16LE(258).U16LE(3).U32LE(0xFFFFFFFF).U32LE(0xFFFFFFFF);
            f.U16LE(320).U16LE(3).U32LE(0xFFFFFFFF).U32LE(0xFFFFFFFF);
            f.U32LE(next);
            files.push_back(f.bytes);
        }
    }
    Solvaren::Test::FileBytes farFirst;
    farFirst.Text("MM").U16BE(42).U32BE(0xFFFFFFFF).Fill(16, 0xFF);
    files.push_back(farFirst.bytes);
    for (const auto& bytes : files) {
        for (const uint32_t features : {0u, 0x4u}) {
            for (const uint32_t ifdOffset : {0u, 8u, 0xFFFFFFFFu}) {
                SCOPED_TRACE(::testing::Message() << features << " " << ifdOffset);
                const auto setup = [=](ZelParamBlock& b) {
                    WantEverything(b);
                    b.Identification.FormatFeatures = features;
                    b.Identification.TiffIfdOffset = ifdOffset;
                    b.Identification.TiffByteOrder = ifdOffset != 0 ? 'M' : 0;
                    b.ImageIndex = 3;
                };
                ExpectSound(bytes, setup);
                ExpectSound(std::vector<uint8_t>(bytes.begin() + 8, bytes.end()), setup);
            }
        }
    }
}
