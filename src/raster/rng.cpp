// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "raster/rng.hpp"

#include <bit>

namespace dw {

// Reference MT19937 (Matsumoto & Nishimura), seeded by init_by_array with the key {seed}.
Rng::Rng(uint32_t seed) {
    mt_[0] = 19650218u;
    for (int i = 1; i < 624; ++i)
        mt_[i] = 1812433253u * (mt_[i - 1] ^ (mt_[i - 1] >> 30)) + uint32_t(i);
    // Marks the block as used up, so the first next_u32() call renews all 624 words before giving
    // one out.
    mti_ = 624;
    int i = 1;
    for (int k = 624; k; --k) {  // key length 1, so j stays 0
        mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1664525u)) + seed;
        if (++i >= 624) {
            mt_[0] = mt_[623];
            i = 1;
        }
    }
    // The 624 steps above wrapped once and left i at 2, so these 623 visit 2 to 623, then 1.
    for (int k = 623; k; --k) {
        mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1566083941u)) - uint32_t(i);
        if (++i >= 624) {
            mt_[0] = mt_[623];
            i = 1;
        }
    }
    // A set top bit keeps the state from being all zero, which the recurrence could never leave.
    mt_[0] = 0x80000000u;
}

uint32_t Rng::next_u32() {
    if (mti_ >= 624) {
        // Renewed in place, in ascending order: from k = 227 on, the word 397 ahead wraps to one
        // already renewed in this pass.
        for (int k = 0; k < 624; ++k) {
            const uint32_t y = (mt_[k] & 0x80000000u) | (mt_[(k + 1) % 624] & 0x7fffffffu);
            mt_[k] = mt_[(k + 397) % 624] ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
        }
        mti_ = 0;
    }
    uint32_t y = mt_[mti_++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}

double Rng::random() {
    // The first draw gives the high 27 bits, the second the low 26; swapping them would change
    // every result.
    const uint32_t a = next_u32() >> 5, b = next_u32() >> 6;
    return (double(a) * 67108864.0 + double(b)) / 9007199254740992.0;
}

size_t Rng::below(size_t n) {
    const int k = std::bit_width(n);  // n < 2^32 for every caller
    uint32_t r;
    // For n = 5, k is 3: the top three bits give 0 to 7, and 5, 6 or 7 draws again, so a call may
    // use up several outputs.
    do r = next_u32() >> (32 - k);
    while (r >= n);
    return r;
}

}  // namespace dw
