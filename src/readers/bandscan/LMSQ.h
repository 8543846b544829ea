#pragma once

namespace dravel {

// Running least-squares fit of y = slope * x + intercept. A degenerate fit (all x equal) gives IEEE
// infinities or NaN from Slope and Intercept; callers convert them only through the saturating casts.
class LMSQ {
public:
    LMSQ() = default;
    virtual ~LMSQ() = default;

    virtual void Add(int x, int y);
    virtual void AddReal(double x, double y);
    virtual void AddWeighted(int weight, double x, double y);
    virtual double Slope() const;
    virtual double Intercept() const;
    // Throws the int 0 when either spread is below 1e-6.
    virtual double RSquared() const;
    virtual void RemoveWeighted(int weight, double x, double y);

    void Reset();
    int Count() const { return count; }

private:
    double SpreadX() const;

    int count = 0;
    double sumX = 0;
    double sumY = 0;
    double sumXY = 0;
    double sumXX = 0;
    double sumYY = 0;
};

} // namespace dravel
