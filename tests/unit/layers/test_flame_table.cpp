// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The flame table must describe the painting it ships with: its telling rows, its bounds and
// the distribution of sizes that the flames' radius classes and the embers depend on.
#include "layers/flames/flame_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

using dw::FlameEntry;
using dw::FLAMES;

namespace {

// Kept in ascending order. A class changes at the midpoint between two neighbours, so class 0
// gives way to class 1 at 0.008, which is a flame size of about 0.0094.
constexpr double RADII[6] = {0.006, 0.01, 0.016, 0.024, 0.034, 0.046};

int radius_class(const FlameEntry& e) {
    int best = 0;
    for (int i = 1; i < 6; ++i)
        if (std::abs(RADII[i] - 0.85 * dw::flame_size(e)) < std::abs(RADII[best] - 0.85 * dw::flame_size(e)))
            best = i;
    return best;
}

// Compares exactly, without a tolerance, so a change in the last decimal of any field counts as a
// different row.
bool same(const FlameEntry& a, const FlameEntry& b) {
    return a.cx == b.cx && a.cy == b.cy && a.wf == b.wf && a.hf == b.hf;
}

int count_if(const std::function<bool(const FlameEntry&)>& pred) {
    return int(std::count_if(FLAMES.begin(), FLAMES.end(), pred));
}

// Indices ordered by decreasing size, ties kept in table order.
std::vector<size_t> by_size() {
    // Sorts positions rather than entries, so callers can still check where in the table a flame
    // stands.
    std::vector<size_t> idx(FLAMES.size());
    std::iota(idx.begin(), idx.end(), 0);
    std::stable_sort(idx.begin(), idx.end(),
                     [](size_t a, size_t b) { return dw::flame_size(FLAMES[a]) > dw::flame_size(FLAMES[b]); });
    return idx;
}

// Relies on the table being sorted by cy, because the scan stops at the first entry at 0.75 or
// more. Entry 0 is not tested itself: the result is 0 even if that entry is already at 0.75 or
// beyond.
size_t last_back() {
    size_t i = 0;
    while (i + 1 < FLAMES.size() && FLAMES[i + 1].cy < 0.75) ++i;
    return i;
}

}  // namespace

TEST(FlameTable, TellingRows) {
    struct Case {
        const char* name;
        size_t index;
        FlameEntry want;
    };
    const size_t largest = by_size()[0];
    // The two rows on either side of 0.75 pin the split itself, so a row added or lost there shows
    // up even if the ends of the table are unchanged.
    const Case cases[] = {
        {"first", 0, {0.2696, 0.5723, 0.0052, 0.0039}},
        {"last below cy 0.75", last_back(), {0.4585, 0.7497, 0.0146, 0.0094}},
        {"first at cy 0.75 or more", last_back() + 1, {0.5458, 0.7559, 0.0057, 0.0086}},
        {"largest", largest, {0.5936, 0.8477, 0.0849, 0.0539}},
        {"last", FLAMES.size() - 1, {0.5909, 0.8545, 0.0047, 0.0102}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(same(FLAMES[c.index], c.want))
            << FLAMES[c.index].cx << ", " << FLAMES[c.index].cy << ", " << FLAMES[c.index].wf << ", "
            << FLAMES[c.index].hf;
    }
}

TEST(FlameTable, Bounds) {
    struct Case {
        const char* name;
        double FlameEntry::*field;
        double lo, hi;
    };
    const Case cases[] = {
        {"cx", &FlameEntry::cx, 0.0793, 0.9187},
        {"cy", &FlameEntry::cy, 0.5723, 0.8545},
        {"wf", &FlameEntry::wf, 0.0026, 0.0849},
        {"hf", &FlameEntry::hf, 0.0039, 0.0539},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [mn, mx] = std::minmax_element(FLAMES.begin(), FLAMES.end(),
                                            [&](const auto& a, const auto& b) { return a.*c.field < b.*c.field; });
        // Exact equality fits here because the extremes are stored table values, whereas the sizes
        // below are computed and need a tolerance.
        EXPECT_EQ((*mn).*c.field, c.lo);
        EXPECT_EQ((*mx).*c.field, c.hi);
    }
    auto [smallest, biggest] = std::minmax_element(
        FLAMES.begin(), FLAMES.end(), [](const auto& a, const auto& b) { return dw::flame_size(a) < dw::flame_size(b); });
    // The smallest size comes from a height: 1.5 * 0.0039 = 0.00585. The largest is a width, since
    // 0.0849 exceeds 1.5 * 0.0539 = 0.08085.
    EXPECT_NEAR(dw::flame_size(*smallest), 0.00585, 1e-12);
    EXPECT_NEAR(dw::flame_size(*biggest), 0.0849, 1e-12);
}

TEST(FlameTable, SortedByCyAndRoundedToFourDecimals) {
    for (size_t i = 0; i < FLAMES.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        // Entry 0 has no predecessor, and i - 1 would wrap around. Equal neighbours are allowed,
        // as several flames share one cy.
        if (i > 0) {
            EXPECT_LE(FLAMES[i - 1].cy, FLAMES[i].cy);
        }
        // A fifth decimal would leave a fraction after scaling, such as 2696.5 for 0.26965, while
        // the 1e-6 only absorbs binary rounding.
        for (double v : {FLAMES[i].cx, FLAMES[i].cy, FLAMES[i].wf, FLAMES[i].hf})
            EXPECT_NEAR(v * 1e4, std::round(v * 1e4), 1e-6) << v;
    }
}

TEST(FlameTable, ExtentsAreWholePixelsOnThePainting) {
    struct Case {
        const char* name;
        double FlameEntry::*field;
        double pixels;
    };
    const Case cases[] = {{"width", &FlameEntry::wf, 1920}, {"height", &FlameEntry::hf, 1280}};
    for (const auto& c : cases)
        for (const auto& e : FLAMES) {
            const double px = e.*c.field * c.pixels;
            // Rounding to four decimals moves a value by at most 0.00005, about a tenth of a pixel
            // in width. For 0.0849, px is 163.008, and 163 / 1920 = 0.084896 lies well within
            // that.
            EXPECT_NEAR(e.*c.field, std::round(px) / c.pixels, 0.00005 + 1e-12) << c.name << " " << e.*c.field;
        }
}

TEST(FlameTable, Counts) {
    struct Case {
        const char* name;
        std::function<bool(const FlameEntry&)> pred;
        int want;
    };
    // The two rows and the six classes each add up to the same 159 entries, so moving a flame
    // between groups changes two counts.
    const Case cases[] = {
        {"back rows", [](const auto& e) { return e.cy < 0.75; }, 133},
        {"front row", [](const auto& e) { return e.cy >= 0.75; }, 26},
        {"class 0", [](const auto& e) { return radius_class(e) == 0; }, 32},
        {"class 1", [](const auto& e) { return radius_class(e) == 1; }, 45},
        {"class 2", [](const auto& e) { return radius_class(e) == 2; }, 42},
        {"class 3", [](const auto& e) { return radius_class(e) == 3; }, 15},
        {"class 4", [](const auto& e) { return radius_class(e) == 4; }, 15},
        {"class 5", [](const auto& e) { return radius_class(e) == 5; }, 10},
        {"full brightness", [](const auto& e) { return dw::flame_size(e) >= 0.02; }, 49},
        {"level at cy 0.5952", [](const auto& e) { return e.cy == 0.5952; }, 3},
    };
    for (const auto& c : cases) EXPECT_EQ(count_if(c.pred), c.want) << c.name;
}

TEST(FlameTable, LargestAreAtTheFront) {
    const auto order = by_size();
    for (size_t r = 0; r < 14; ++r) EXPECT_GE(FLAMES[order[r]].cy, 0.7) << "rank " << r + 1;
    const auto& fourteenth = FLAMES[order[13]];
    const auto& fifteenth = FLAMES[order[14]];
    EXPECT_NEAR(dw::flame_size(fourteenth), 0.04215, 1e-12);
    // Ranks fourteen and fifteen tie, so size alone cannot settle which comes first. The stable
    // sort does, which is why the lower table index must hold the fourteenth place.
    EXPECT_EQ(dw::flame_size(fourteenth), dw::flame_size(fifteenth));
    EXPECT_LT(order[13], order[14]);
    EXPECT_EQ(fourteenth.cx, 0.5632);
    EXPECT_EQ(fourteenth.cy, 0.783);
    // The tie ends here: the sixteenth flame is strictly smaller.
    EXPECT_GT(dw::flame_size(fifteenth), dw::flame_size(FLAMES[order[15]]));
}
