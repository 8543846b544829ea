/*
 * Checks the hand-over of a despeckled bitmap between two barcode readers through one slot. A copy
 * is stored together with the view it was made from, and a later take yields it just for a
 * matching view, emptying the slot when the views differ too. The first test drives the keep and
 * take calls directly with altered views. The second runs the real readers on a speckled symbol
 * and compares their results with those of a reader that has no slot.
 */
#include "readers/pdf417/PDF417DespeckledCopy.h"

#include "core/BarcodeResult.h"
#include "core/ReaderSettings.h"
#include "core/Status.h"
#include "readers/pdf417/ReaderMicroPDF417.h"
#include "readers/pdf417/ReaderPDF417.h"
#include "support/BitmapGrid.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace Solvaren {
namespace {
namespace SOLVAREN_UNITY_ID {

// A copy is taken by a reader of the very view it was made of, and by no other; the slot is empty afterwards.
TEST(PDF417DespeckledCopy, TakenOnlyForTheSameView) {
    OwnedBitmap image = Solvaren::Test::BitmapFilled(40, 30, false);
    OwnedBitmap other = Solvaren::Test::BitmapFilled(40, 30, false);
    struct Case {
        std::string name;
        std::function<void(tagBITMAP&)> change;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"the same view", [](tagBITMAP&) {}, true},
        {"other bytes", [&other](tagBITMAP& v) { v.bmBits = other.view.bmBits; }, false},
        {"narrower", [](tagBITMAP& v) { --v.bmWidth; }, false},
        {"lower", [](tagBITMAP& v) { --v.bmHeight; }, false},
        {"other row width", [](tagBITMAP& v) { v.bmWidthBytes -= 4; }, false},
        {"other polarity", [](tagBITMAP& v) { v.bmType ^= kBitmapPolarity; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ReaderHandOff> slot;
        std::unique_ptr<OwnedBitmap> copy = BitmapClone(image.view);
        // The address is noted before the move, so the later comparison shows that the very same
        // buffer comes back, not a second clone.
        const uint8_t* bits = copy->view.bmBits;
        KeepDespeckledCopy(image.view, std::move(copy), &slot);
        ASSERT_NE(slot, nullptr);
        // Each change edits this local header only; the image and its own view stay as they were
        // for the next case.
        tagBITMAP reader = image.view;
        c.change(reader);
        const std::unique_ptr<OwnedBitmap> taken = TakeDespeckledCopy(reader, &slot);
        EXPECT_EQ(taken != nullptr, c.taken);
        if (taken) {
            EXPECT_EQ(taken->view.bmBits, bits);
        }
        EXPECT_EQ(slot, nullptr);
    }
    EXPECT_EQ(TakeDespeckledCopy(image.view, nullptr), nullptr);
    std::unique_ptr<ReaderHandOff> slot;
    KeepDespeckledCopy(image.view, nullptr, &slot);
    EXPECT_EQ(slot, nullptr);
}

// Gives one string per result, text and first corner together, such as "ABC at 4,7", so comparing
// two lists also catches a shifted position. The text is cut by its stated length and needs no
// terminating zero.
std::vector<std::string> Texts(const BarcodeResultList& results) {
    std::vector<std::string> texts;
    for (const auto& result : results) {
        const auto* value = reinterpret_cast<const char*>(result->GetValue());
        texts.push_back(std::string(value, value + result->GetValueLength()) + " at " +
                        std::to_string(result->GetPoint1().x) + "," + std::to_string(result->GetPoint1().y));
    }
    return texts;
}

// A speckled MicroPDF417 symbol: the PDF417 reader leaves the despeckled copy that the MicroPDF417 reader would make
// itself, which then reads what it reads alone; a copy of another view in the slot is left aside.
TEST(PDF417DespeckledCopy, MicroPDF417ReadsThePDF417ReadersCopyAsItsOwn) {
    Solvaren::Test::ImageView symbol = Solvaren::Test::ZintImageView(
        {"-b", "84", "--quietzones", "--scale=2", "-d", "MicroPDF417"}, "micropdf417-speckled");
    // The dots land in rows 1 to 3, near the top edge: k = 0, 1, 2 give rows 1, 3, 2, with columns
    // nine apart until they wrap at the width.
    for (int k = 0; k < 12; ++k) {
        Solvaren::Test::SetInk(symbol.view, 1 + 9 * k % symbol.view.bmWidth, 1 + 5 * k % 3, true);
    }
    BarcodeResultList alone;
    ASSERT_EQ(ReaderMicroPDF417().Read(ReaderSettings{}, symbol.view, &alone), kStatusOk);
    // Without exactly one result here, the later comparisons could pass on two empty lists.
    ASSERT_EQ(Texts(alone).size(), 1u);

    std::unique_ptr<ReaderHandOff> slot;
    BarcodeResultList pdf417;
    ASSERT_EQ(ReaderPDF417(&slot).Read(ReaderSettings{}, symbol.view, &pdf417), kStatusOk);
    std::unique_ptr<OwnedBitmap> own = BitmapClone(symbol.view);
    BitmapRemoveIsolatedPixels(own->view);
    std::unique_ptr<OwnedBitmap> kept = TakeDespeckledCopy(symbol.view, &slot);
    ASSERT_NE(kept, nullptr);
    for (int y = 0; y < symbol.view.bmHeight; ++y) {
        for (int x = 0; x < symbol.view.bmWidth; ++x) {
            ASSERT_EQ(BitmapIsInk(kept->view, x, y), BitmapIsInk(own->view, x, y)) << x << "," << y;
        }
    }
    // Taking the copy for the comparison emptied the slot, so it has to go back before the second
    // reader runs.
    KeepDespeckledCopy(symbol.view, std::move(kept), &slot);
    BarcodeResultList shared;
    ASSERT_EQ(ReaderMicroPDF417(nullptr, &slot).Read(ReaderSettings{}, symbol.view, &shared), kStatusOk);
    EXPECT_EQ(Texts(shared), Texts(alone));
    EXPECT_EQ(slot, nullptr);

    // This copy has the symbol's width and height but no ink, so a reader that used it by mistake
    // would lose the text.
    const OwnedBitmap blank = Solvaren::Test::BitmapFilled(symbol.view.bmWidth, symbol.view.bmHeight, false);
    KeepDespeckledCopy(blank.view, BitmapClone(blank.view), &slot);
    BarcodeResultList beside;
    ASSERT_EQ(ReaderMicroPDF417(nullptr, &slot).Read(ReaderSettings{}, symbol.view, &beside), kStatusOk);
    EXPECT_EQ(Texts(beside), Texts(alone));
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace Solvaren
