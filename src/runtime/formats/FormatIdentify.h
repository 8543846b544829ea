#pragma once

struct ZelParamBlock;

// Tells what image file lies in the block's input window and fills the image header and the identification
// area with what its header says. 1 when identified (and everything WantedInfo asks for was found), else 0;
// the status is in the block. Reads only the window and allocates nothing of its own; should an allocation fail
// all the same, the result is 0 with status -7003 and nothing found.
int KestovaQueryFormat(ZelParamBlock* block) noexcept;
