#pragma once

#include <map>

namespace dravel {

// Counts votes for int values and tells the value with the most votes.
class Chomper {
public:
    Chomper() = default;
    virtual ~Chomper() = default;
    Chomper(const Chomper&) = default;
    Chomper& operator=(const Chomper&) = default;

    virtual void Add(int value);
    // The value with the most votes, the smallest on a tie; -1 (and a best count of -1) without votes.
    virtual int Resolve();
    virtual int GetBestCount() const { return bestCount; }

private:
    std::map<int, int> counts;
    int bestCount = 0;
    int bestValue = 0;
};

} // namespace dravel
