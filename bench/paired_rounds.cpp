/*
 * Turns timings of a reference and a program into a single printed figure. Callers hand over two
 * callbacks; the rounds fill two parallel vectors, and the ratios are worked out from those on
 * demand, not stored. A failed side empties the whole result, which the printing step recognises
 * by its having no pairs.
 */
#include "bench/paired_rounds.h"

#include <algorithm>
#include <cstdio>

std::vector<double> PairedRatio::ratios() const
{
    std::vector<double> r;
    for (size_t i = 0; i < pairs(); ++i)
        r.push_back(program[i] / reference[i]);
    return r;
}

double PairedRatio::median() const
{
    return Median(ratios());
}

double PairedRatio::lowest() const
{
    const std::vector<double> r = ratios();
    return r.empty() ? 0 : *std::min_element(r.begin(), r.end());
}

double PairedRatio::highest() const
{
    const std::vector<double> r = ratios();
    return r.empty() ? 0 : *std::max_element(r.begin(), r.end());
}

PairedRatio MeasurePairs(int pairs, const std::function<double()>& reference,
                         const std::function<double()>& program)
{
    PairedRatio result;
    for (int i = 0; i < pairs; ++i) {
        // The reference becomes a divisor, so it must be above 0, while a program result of 0 is
        // accepted. The program is not run after a failed reference.
        const double ref = reference();
        const double ours = ref > 0 ? program() : -1;
        if (ref <= 0 || ours < 0) {
            std::fprintf(stderr, "pair %d of %d failed on the %s side\n", i + 1, pairs,
                         ref <= 0 ? "reference" : "program");
            return PairedRatio();
        }
        result.reference.push_back(ref);
        result.program.push_back(ours);
    }
    return result;
}

bool PrintRatio(const std::string& name, const PairedRatio& ratio, int decimals)
{
    if (ratio.pairs() == 0)
        return false;
    std::printf("RATIO %s %.*f spread %.*f-%.*f pairs %zu\n", name.c_str(), decimals,
                ratio.median(), decimals, ratio.lowest(), decimals, ratio.highest(), ratio.pairs());
    std::fflush(stdout);
    return true;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    // Sorting needs the by-value copy. For 1, 2, 3, 4, mid is 2 and the result is (2 + 3) / 2 =
    // 2.5.
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}
