#pragma once

// The confidence of a corrected two-dimensional symbol, from the share of the correction capacity left.
// A small value object; each reader builds its own.
class EccConfidence {
public:
    EccConfidence() = default;
    EccConfidence(int correctedSymbols, int erasures, int checkSymbols)
        : m_checkSymbols(checkSymbols), m_erasures(erasures), m_correctedSymbols(correctedSymbols) {}

    // Percent of the capacity left (negative when the errors exceed it); -1 for counts that make no sense.
    int GetPercent();
    // 50 .. 100.
    int GetScore();

    int GetCheckSymbols() const { return m_checkSymbols; }
    int GetErasures() const { return m_erasures; }
    int GetCorrectedSymbols() const { return m_correctedSymbols; }
    void SetCheckSymbols(int count) { m_checkSymbols = count; }
    void SetErasures(int count) { m_erasures = count; }
    void SetCorrectedSymbols(int count) { m_correctedSymbols = count; }

private:
    int m_checkSymbols = 0;
    int m_erasures = 0;
    int m_correctedSymbols = 0; // erasures count among them
    int m_percent = 0;
};
