// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Drawing confined to a clip, and the record of where drawing happened.
#include "raster/damage.hpp"
#include "raster/raster.hpp"
#include "raster/rng.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace dw {
namespace {

// ---- Damage: tiles marked by rectangles, handed back as merged rectangles ----

struct DamageCase {
    const char* name;
    int w, h;
    std::vector<Rect> added;
    std::vector<Rect> expected;
};

// The cases spell their results in tile units but fix the tile indices. The pixel (40, 10) lies in
// column 1 only while TW is 21 to 40, so another tile size means working the cases out again.
const int TW = Damage::TILE_W, TH = Damage::TILE_H;

// Neighbouring marked tiles in a row form one run, and runs join downwards only where their
// columns match. Results are trimmed to the surface: (99, 49) marks column 3, row 6, leaving 100 -
// 3 * TW by 50 - 6 * TH. The huge rectangle runs from -1073741824 to 1073741823, so it covers the
// surface although its size is near the integer limit.
const DamageCase DAMAGE_CASES[] = {
    {"nothing", 100, 50, {}, {}},
    {"one_pixel_marks_its_tile", 100, 50, {{40, 10, 1, 1}}, {{TW, TH, TW, TH}}},
    {"across_tile_borders", 100, 50, {{TW - 1, TH - 1, 2, 2}}, {{0, 0, 2 * TW, 2 * TH}}},
    {"clipped_to_the_surface", 100, 50, {{-10, -10, 1000, 15}}, {{0, 0, 100, TH}}},
    {"partial_tiles_at_the_edges", 100, 50, {{99, 49, 5, 5}}, {{3 * TW, 6 * TH, 100 - 3 * TW, 50 - 6 * TH}}},
    {"outside_marks_nothing", 100, 50, {{100, 0, 5, 5}, {0, -5, 5, 5}, {10, 10, 0, 4}}, {}},
    {"two_runs_in_a_row", 200, 8, {{0, 0, 1, 1}, {100, 0, 1, 1}}, {{0, 0, TW, TH}, {3 * TW, 0, TW, TH}}},
    {"same_columns_merge_down", 64, 40, {{0, 0, 40, 40}}, {{0, 0, 64, 40}}},
    {"different_columns_stay_apart", 96, 16, {{0, 0, 96, 1}, {0, TH, 1, 1}}, {{0, 0, 96, TH}, {0, TH, TW, TH}}},
    {"huge_rectangle_without_overflow", 100, 50, {{INT32_MIN / 2, INT32_MIN / 2, INT32_MAX, INT32_MAX}}, {{0, 0, 100, 50}}},
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a failed case instead
// of the object's bytes.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamageRects : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamageRects, MarkedTilesComeBackMerged) {
    const DamageCase& c = GetParam();
    Damage d(c.w, c.h);
    for (const Rect& r : c.added) d.add(r);
    EXPECT_EQ(d.empty(), c.expected.empty());
    // Vector equality checks the order too: upper rectangles first, then left to right.
    EXPECT_EQ(d.rects(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Damage, DamageRects, ::testing::ValuesIn(DAMAGE_CASES), [](const auto& i) { return std::string(i.param.name); });

TEST(Damage, AllClearAndUnion) {
    Damage a(70, 20), b(70, 20);
    a.add_all();
    EXPECT_EQ(a.rects(), (std::vector<Rect>{{0, 0, 70, 20}}));
    // Without this the full marking from add_all() would hide whether the union below works.
    a.clear();
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(a.rects().empty());
    b.add({0, 0, 1, 1});
    // The last pixel of the surface lies in column 2, row 2, a tile cut short at both edges. It
    // stays separate from the tile b brings in.
    a.add({69, 19, 1, 1});
    a.add(b);
    EXPECT_EQ(a.rects(), (std::vector<Rect>{{0, 0, TW, TH}, {2 * TW, 2 * TH, 70 - 2 * TW, 20 - 2 * TH}}));
    Damage other_size(10, 10);
    other_size.add_all();
    a.add(other_size);  // ignored: not the same surface
    EXPECT_EQ(a.rects().size(), 2u);
}

// ---- Clip: every drawing operation stays inside it ----

Image noise(int w, int h, uint32_t seed, bool opaque) {
    // Seeding here makes equal arguments give equal pixels. The clip test needs that, as it runs
    // each draw twice and the blits rebuild their sprite each time.
    Rng rng(seed);
    Image img(w, h, opaque);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.row(y)[x] = rng.next_u32() | (opaque ? 0xff000000u : 0u);
    return img;
}

struct DrawCase {
    const char* name;
    // Must give the same result on each run, since the clipped and unclipped drawings are compared
    // pixel by pixel.
    std::function<void(Image&)> draw;
};

// Each drawing crosses the border of the clip used below, columns 7 to 27 and rows 4 to 20, so
// there is something to cut off.
const DrawCase DRAWS[] = {
    {"fill_rect", [](Image& d) { fill_rect(d, {-5, 3, 50, 20}, {1, 2, 3, 4}); }},
    {"fill_pixel", [](Image& d) {
         // x goes one past either side of the 40 pixel wide image. y runs from 0 to 20, because -1
         // / 2 truncates to 0.
         for (int i = -1; i < 41; ++i) fill_pixel(d, i, i / 2, {9, 8, 7, 6});
     }},
    {"fill_circle", [](Image& d) { fill_circle(d, 20, 15, 14, {200, 100, 50, 128}); }},
    {"fill_ellipse", [](Image& d) { fill_ellipse(d, {2, 1, 37, 27}, {10, 20, 30, 40}); }},
    {"fill_polygon", [](Image& d) {
         const PointF pts[] = {{-3.5, 2.2}, {38.7, 6.1}, {20.2, 33.9}};
         fill_polygon(d, pts, {7, 7, 7, 200});
     }},
    {"blit_sprite", [](Image& d) { blit(d, noise(30, 25, 3, false), 4, -2); }},
    {"blit_sprite_with_alpha", [](Image& d) { blit(d, noise(30, 25, 4, false), 6, 5, 90); }},
    {"blit_opaque", [](Image& d) { blit(d, noise(33, 21, 5, true), -3, 7); }},
    {"blit_multiply", [](Image& d) { blit_multiply(d, noise(30, 25, 6, false), 1, 1); }},
};

void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.name; }

class Clipped : public ::testing::TestWithParam<std::tuple<DrawCase, bool>> {};

// Drawn with a clip, an image equals the same drawing without one, kept only inside the clip;
// the damage noted covers every changed pixel, in the coordinates of the image it was set on.
TEST_P(Clipped, DrawsOnlyInsideTheClipAndNotesIt) {
    const auto& [c, opaque] = GetParam();
    const Image start = noise(40, 30, 1, opaque);
    Image whole = start.clone();
    c.draw(whole);

    const Rect clip{7, 4, 21, 17};
    Image target = start.clone();
    Damage damage(40, 30);
    target.set_damage(&damage);
    target.set_clip(clip);
    c.draw(target);
    // Detached while damage still exists: it is declared after target and so is destroyed first.
    target.set_damage(nullptr);
    Damage changed(40, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inside = x >= clip.x && x < clip.x + clip.w && y >= clip.y && y < clip.y + clip.h;
            ASSERT_EQ(pack(target.at(x, y)), pack((inside ? whole : start).at(x, y))) << c.name << " at " << x << "," << y;
            // One pixel marks its whole tile, so the comparison below is by tile, not by pixel.
            if (target.at(x, y) != start.at(x, y)) changed.add({x, y, 1, 1});
        }
    // If adding the changed tiles alters nothing, damage already held them all. Noting more than
    // changed is allowed.
    Damage both = damage;
    both.add(changed);
    EXPECT_EQ(both.rects(), damage.rects()) << "a changed pixel was not noted";
}

INSTANTIATE_TEST_SUITE_P(Draw, Clipped, ::testing::Combine(::testing::ValuesIn(DRAWS), ::testing::Bool()), [](const auto& i) {
    // Each draw appears once per kind of target, so the suffix keeps the test names unique.
    return std::string(std::get<0>(i.param).name) + (std::get<1>(i.param) ? "_on_opaque" : "_on_sprite");
});

TEST(Clip, ViewsInheritTheirPartAndNoteInTheParentsCoordinates) {
    Image img(64, 32, true);
    Damage damage(64, 32);
    img.set_damage(&damage);
    img.set_clip({10, 0, 20, 32});
    Image v = img.view({20, 16, 40, 10});
    // The parent's clip spans columns 10 to 29 and the view starts at 20, leaving 10 columns,
    // counted from the view's own corner.
    EXPECT_EQ(v.clip(), (Rect{0, 0, 10, 10}));
    fill_rect(v, {0, 0, 40, 10}, {1, 1, 1, 255});
    EXPECT_EQ(img.at(29, 16), Rgba(1, 1, 1, 255));
    EXPECT_EQ(img.at(30, 16), Rgba(0, 0, 0, 255));
    // The fill lands on parent columns 20 to 29 and rows 16 to 25, which touch tile column 0 and
    // tile rows 2 and 3.
    EXPECT_EQ(damage.rects(), (std::vector<Rect>{{0, 2 * TH, TW, 2 * TH}}));
    img.clear_clip();
    EXPECT_EQ(img.clip(), (Rect{0, 0, 64, 32}));
    img.set_clip({50, 20, 100, 100});
    // A clip is cut to the image: 64 - 50 = 14 wide and 32 - 20 = 12 high.
    EXPECT_EQ(img.clip(), (Rect{50, 20, 14, 12}));
}

TEST(Clip, ResetAndCloneGiveAWholeClipAndNoDamageAndANewSerial) {
    Image img(16, 16);
    Damage damage(16, 16);
    img.set_clip({1, 1, 2, 2});
    img.set_damage(&damage);
    const uint64_t serial = img.serial();
    const Image copy = img.clone();
    EXPECT_EQ(copy.clip(), (Rect{0, 0, 16, 16}));
    EXPECT_NE(copy.serial(), serial);
    img.reset(8, 8, false);
    EXPECT_EQ(img.clip(), (Rect{0, 0, 8, 8}));
    EXPECT_NE(img.serial(), serial);
    // Drawn after reset(), this would mark tiles if the image were still attached to damage.
    fill_rect(img, {0, 0, 8, 8}, {1, 1, 1, 1});
    EXPECT_TRUE(damage.empty());
}

}  // namespace
}  // namespace dw
