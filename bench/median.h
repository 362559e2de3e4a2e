#pragma once

#include <algorithm>
#include <vector>

// The middle of a benchmark's runs; the mean of the two middle ones for an even count.
template <typename T> double median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? double(values[n / 2]) : (double(values[n / 2 - 1]) + double(values[n / 2])) / 2;
}
