/*
 * Wraps a GDI font handle for the writer. Name and height are read back from GDI on request, while
 * drawing and measuring are passed to the GDI canvas, which selects the handle for each call. The
 * globals are initialised in the order written, and the settings record must follow the default
 * font because it copies that handle.
 */
#include "platform/windows/BarcodeFontWinGDI.h"

#include "platform/windows/BarcodeCanvasWinGDI.h"

#include <cstring>

namespace Solvaren {

namespace {

// GDI takes a positive height as the cell height and a negative one as the character height.
HFONT CreateSwissFont(const wchar_t* face, int height) {
    return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, face);
}

// Only a font handle is read as a LOGFONT: GetObjectA fills a record of another kind for other handles.
bool ReadLogFont(HFONT font, LOGFONTA* logFont) {
    return font != nullptr && GetObjectType(font) == OBJ_FONT && GetObjectA(font, sizeof(LOGFONTA), logFont) != 0;
}

} // namespace

// Built at load; nothing deletes it.
const HFONT g_defaultGdiFont = CreateSwissFont(L"Arial", 16);

// A settings record whose two font slots start as the default font.
struct GdiTextSettings {
    HFONT textFont;
    HFONT labelFont;
};
// Both slots hold the same handle, so deleting it through one would leave the other dangling.
GdiTextSettings g_gdiTextSettings = {g_defaultGdiFont, g_defaultGdiFont};

// The handle is shared. A BarcodeFontWinGDI built on it would delete it for everyone else.
HFONT DefaultGdiFont() {
    return g_defaultGdiFont;
}

BarcodeFontWinGDI::BarcodeFontWinGDI(HFONT font) : m_font(font) {}

BarcodeFontWinGDI::BarcodeFontWinGDI(const std::wstring& face, int height)
    : m_font(CreateSwissFont(face.c_str(), height)) {}

BarcodeFontWinGDI::~BarcodeFontWinGDI() {
    ReleaseFont();
}

// Clearing the handle lets the destructor run after an explicit release without deleting twice.
// From then on the name is empty and the size 0.
void BarcodeFontWinGDI::ReleaseFont() {
    if (m_font != nullptr) {
        DeleteObject(m_font);
        m_font = nullptr;
    }
}

std::string BarcodeFontWinGDI::GetFontName() const {
    LOGFONTA logFont{};
    if (!ReadLogFont(m_font, &logFont)) {
        return {};
    }
    return std::string(logFont.lfFaceName, strnlen(logFont.lfFaceName, LF_FACESIZE));
}

int BarcodeFontWinGDI::GetSize() const {
    LOGFONTA logFont{};
    // The sign is kept, so a font whose stored height is -16 reports -16.
    return ReadLogFont(m_font, &logFont) ? logFont.lfHeight : 0;
}

void BarcodeFontWinGDI::DrawText(const std::string& text, BarcodeCanvas* canvas, int x, int y, uint8_t grey) {
    // The cast also gives null for a null canvas, which then draws nothing.
    if (auto* gdi = dynamic_cast<BarcodeCanvasWinGDI*>(canvas); gdi != nullptr) {
        gdi->DrawTextWithFont(m_font, x, y, text, grey);
    }
}

void BarcodeFontWinGDI::MeasureText(const std::string& text, BarcodeCanvas* canvas, int* width, int* height) {
    if (auto* gdi = dynamic_cast<BarcodeCanvasWinGDI*>(canvas); gdi != nullptr) {
        gdi->MeasureTextWithFont(m_font, text, width, height);
        return;
    }
    if (width != nullptr) {
        *width = 0;
    }
    if (height != nullptr) {
        *height = 0;
    }
}

} // namespace Solvaren
