#pragma once

#include "platform/windows/GdiWindows.h"

// A GDI bitmap as a packed DIB (40-byte header, colour table, bottom-up rows) in a movable global block owned
// by the caller; null for anything that is not a bitmap or when memory or GDI fails. The bitmap must not be
// selected into a device context.
HGLOBAL DdbToPackedDib(HBITMAP bitmap);

// Bytes of the colour table after a 40-byte or a 12-byte core header; 0 for a null header.
DWORD DibGetColorTableSize(const BITMAPINFOHEADER* header);
