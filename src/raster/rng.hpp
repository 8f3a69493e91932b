// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The seeded generator every layer owns: MT19937 seeded with the reference init_by_array on
// the one-word key {seed}. random() has 53-bit resolution; choice() draws the index by
// rejection over the bit length of n, so results are the same on every platform.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace dw {

class Rng {
public:
    explicit Rng(uint32_t seed);

    uint32_t next_u32();
    double random();  // in [0, 1)
    double uniform(double a, double b) { return a + (b - a) * random(); }
    size_t below(size_t n);  // in [0, n), n > 0

    template <class T>
    const T& choice(std::span<const T> items) { return items[below(items.size())]; }
    template <class T, size_t N>
    const T& choice(const std::array<T, N>& items) { return items[below(N)]; }

private:
    std::array<uint32_t, 624> mt_{};
    int mti_ = 625;
};

}  // namespace dw
