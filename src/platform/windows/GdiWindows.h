#pragma once

// windows.h for the GDI canvas and font. It makes DrawText a macro for USER32's DrawTextA, which would rename
// the writer's font operation of that name wherever the two meet; so the macro goes. Its GDI declarations
// include a tagBITMAP of their own: no file that includes this one may include core/BitmapView.h.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#undef DrawText
