#pragma once

// Orientation of an Aztec core from the classes of its four mode-ring corners. The candidate's mode-message
// operations live in AztecModeMessage.cpp beside these.

// The class of a ring corner from the previous cell, the corner cell and the next cell (ink is the value of an
// ink cell): 1 all ink, 2 two ink cells with the corner, 3 one ink cell beside a light corner, 4 none; 0 else.
int ClassifyOrientationCorner(int previous, int corner, int next, int ink);

// Decides the orientation from the classes of ring corners 0..3 (key c0 c1 c2 c3, one decimal digit each):
// rotation is the ring corner holding the top-left mark, mirrored whether the ring reads reflected. False, with
// rotation -1 and mirrored false, for a key that is not accepted.
bool DecideAztecOrientation(const int classes[4], int* rotation, bool* mirrored);
