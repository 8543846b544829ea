#pragma once

// Follows the reach of a line extension: accepts positions one step at a time and reports how far the run of
// consecutive positions got.
class ExtentTracker {
public:
    void Start(int position, bool forward);
    void Accept(int position);
    int Reach() const;

private:
    long long oldest = 0;
    long long middle = 0;
    long long latest = 0;
    bool forward = true;
};
