// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The seeded generator gives the reference sequence on every platform.
#include "raster/rng.hpp"

#include <gtest/gtest.h>

namespace dw {
namespace {

// Pins the generator's doubles, raw words and list picks for fixed seeds, then bounds uniform();
// each test seeds its own Rng, so none depends on another's draws.
TEST(Rng, RandomMatchesReferenceVectors) {
    Rng r(463);
    EXPECT_DOUBLE_EQ(r.random(), 0.20387605415524312);
    EXPECT_DOUBLE_EQ(r.random(), 0.4714548107562918);
    EXPECT_DOUBLE_EQ(r.random(), 0.9020548743319426);
}

TEST(Rng, WordsMatchReferenceVectors) {
    Rng r(20261028);
    // Successive draws from one generator, so the order of these calls matters.
    EXPECT_EQ(r.next_u32(), 4176921142u);
    EXPECT_EQ(r.next_u32(), 2654487654u);
    EXPECT_EQ(r.next_u32(), 2398658022u);
}

TEST(Rng, ChoiceMatchesReferenceVector) {
    Rng r(463);
    // With 1 listed twice, an expected 1 cannot tell the first two slots apart.
    const std::array<int, 3> sizes{1, 1, 2};
    const int expect[] = {1, 1, 2, 1, 1, 2, 1, 1, 2, 1, 2, 1};
    for (int e : expect) EXPECT_EQ(r.choice(sizes), e);
}

TEST(Rng, UniformStaysInItsRange) {
    Rng r(1);
    for (int i = 0; i < 10000; ++i) {
        const double v = r.uniform(-3, 5);
        ASSERT_GE(v, -3);
        // Half-open range: -3 passes, exactly 5 fails.
        ASSERT_LT(v, 5);
    }
}

}  // namespace
}  // namespace dw
