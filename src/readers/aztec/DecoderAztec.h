#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace Solvaren {

class BitStream;

// The output bytes of a data decoder: a zero-filled buffer of fixed capacity. Owned by the decoder.
class DecoderBinaryStream {
public:
    explicit DecoderBinaryStream(BitStream* stream) : input(stream) {}
    virtual ~DecoderBinaryStream() = default;

    // False for a size of 0 or less.
    bool Reserve(int size);
    // False when the buffer is full.
    bool Append(uint8_t byte);
    const uint8_t* GetData() const { return data.data(); }
    int GetLength() const { return length; }

protected:
    BitStream* input; // not owned
    std::vector<uint8_t> data;
    int length = 0;
};

// Turns the corrected data bits of an Aztec symbol (stuffed bits removed) into bytes through the character modes
// Upper, Lower, Mixed, Punct and Digit with their latches, shifts, binary shift and FLG(n).
class DecoderAztec : public DecoderBinaryStream {
public:
    enum Mode { kUpper = 0, kLower = 1, kMixed = 2, kPunct = 3, kDigit = 4, kEnd = 5 };

    explicit DecoderAztec(BitStream* stream);

    // 0 at the end of the data; 2 a bit read failed, 3 output full, 4 too few bits for a length, its bytes or
    // ECI digits, 5 an invalid code, 6 FLG(7).
    int Decode();

private:
    // U/S among the latches of HandleLetters.
    static constexpr int kUpperShift = -1;
    // M/L (Upper 29) followed by U/L (Mixed 29).
    static constexpr int kStructuredAppendOpening = (29 << 5) | 29;
    // tableMode: the mode whose table the codeword is read from (Upper after a U/S).
    int HandleLetters(const std::array<int8_t, 32>& table, int tableMode, int latch28, int latch29, int latch30);
    int HandleUpper();
    int HandleLower();
    int HandleMixed();
    int HandlePunct();
    int HandleDigit();
    int HandleBinaryShift(int returnMode);
    int HandleFlag();
    // Reads one codeword of the given width; false at the end of the data (mode set to end).
    bool ReadCodeword(int bits, int* value, int* status);
    int AppendCharacter(int8_t character);
    // Removes a structured-append header from the front of the output once it is complete; false until then.
    bool DropStructuredAppendHeader();

    int mode = kUpper;
};

} // namespace Solvaren
