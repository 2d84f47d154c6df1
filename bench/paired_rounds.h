// How every figure of the benchmarks is made. The reference and the program are measured in
// turn, reference first, pair after pair, so that a slow spell of the machine falls on both
// sides alike; the figure is the median of the pairs' ratios (program over reference) and its
// spread the lowest and the highest of them. Printed as
//
//     RATIO <name> <median> spread <lowest>-<highest> pairs <n>
#pragma once

#include <functional>
#include <string>
#include <vector>

// Pairs per figure unless a benchmark says otherwise.
constexpr int kPairs = 7;

struct PairedRatio {
    // Pair by pair: what each side measured (a time, or any cost in the same unit on both).
    std::vector<double> reference, program;

    size_t pairs() const { return program.size(); }
    std::vector<double> ratios() const;
    double median() const;
    double lowest() const;
    double highest() const;
};

// Measures `pairs` pairs. A side that failed returns a negative value (a reference, 0 or less):
// the rounds end there and the result holds no pair.
PairedRatio MeasurePairs(int pairs, const std::function<double()>& reference,
                         const std::function<double()>& program);

// The RATIO line; false, with nothing printed, when there was no pair.
bool PrintRatio(const std::string& name, const PairedRatio& ratio, int decimals = 3);

// The middle value (the mean of the two middle ones for an even count); 0 when empty.
double Median(std::vector<double> values);
