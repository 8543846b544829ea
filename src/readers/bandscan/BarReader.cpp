#include "readers/bandscan/BarReader.h"

#include "core/BitmapView.h"
#include "readers/bandscan/ImageMask.h"
#include "readers/bandscan/IntenseDefault.h"
#include "readers/bandscan/IntenseInverse.h"
#include "readers/bandscan/Rainbow.h"

#include <algorithm>

namespace dravel {

BarReader::BarReader(const tagBITMAP& image)
    : width(image.bmWidth), height(image.bmHeight), rainbow(std::make_unique<Rainbow>()),
      firstView(std::make_unique<IntenseDefault>(image)), secondView(std::make_unique<IntenseDefault>(image)),
      bitmap(&image) {
    InitMessages();
    view = secondView.get();
}

BarReader::BarReader(std::shared_ptr<const BarImageable> given)
    : width(given->Width()), height(given->Height()), rainbow(std::make_unique<Rainbow>()),
      givenView(std::move(given)) {
    InitMessages();
    view = givenView.get();
}

BarReader::~BarReader() = default;

void BarReader::InitMessages() {
    messages.assign(11, std::string());
    messages[8] = "No symbology specified.";
    messages[9] = "No read direction specified.";
    messages[10] = "ReadOptions.scanInterval out of allowed range (>=1).";
}

std::string BarReader::GetMessage(int number) const {
    if (number < 0 || number >= static_cast<int>(messages.size())) {
        return {};
    }
    return messages[static_cast<std::size_t>(number)];
}

const BarImageable& BarReader::GetDefaultView(int index) const {
    if (givenView) {
        return *givenView;
    }
    return index == 0 ? static_cast<const BarImageable&>(*firstView) : *secondView;
}

void BarReader::InvertView() {
    invertedViews.push_back(std::make_unique<IntenseInverse>(*view));
    view = invertedViews.back().get();
}

void BarReader::SetMask(std::unique_ptr<ImageMask> newMask) {
    mask = std::move(newMask);
}

int BarReader::RunBufferSize() const {
    const long long longest = std::max(width, height);
    const long long size = std::max({100LL, static_cast<long long>(width) + height, longest + 4});
    return static_cast<int>(std::min<long long>(size, 0x7fffffff));
}

int BarReader::Intensity(int x, int y) const {
    return view->Intensity(x, y);
}

std::vector<std::unique_ptr<DecodedBarcode>> BarReader::Read(const ReadOptions&) {
    return {};
}

} // namespace dravel
