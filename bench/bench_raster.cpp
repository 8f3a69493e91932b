// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The toolkit's hot paths at 1920 x 1080.
#include "raster/raster.hpp"
#include "raster/rng.hpp"

#include <benchmark/benchmark.h>

#include <vector>

namespace dw {
namespace {

constexpr int W = 1920, H = 1080;

Image noise(int w, int h, bool opaque, int alpha_max = 255) {
    Image img(w, h, opaque);
    Rng rng(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = rng.next_u32();
            fill_pixel(img, x, y, Rgba(uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), opaque ? 255 : uint8_t((v >> 24) % (alpha_max + 1))));
        }
    return img;
}

// A noisy sprite blitted over a whole w x h frame with sprite-wide alpha A: at 1920 x 1080, and
// at 256 x 256 within the caches (the kernel's own cost, without the memory traffic).
void BM_BlitSpriteOntoFrame(benchmark::State& st) {
    const int w = int(st.range(1)), h = int(st.range(2));
    Image frame = noise(w, h, true);
    const Image sprite = noise(w, h, false);
    for (auto _ : st) {
        blit(frame, sprite, 0, 0, int(st.range(0)));
        benchmark::DoNotOptimize(frame.row(0));
    }
    st.SetItemsProcessed(st.iterations() * w * h);
}
BENCHMARK(BM_BlitSpriteOntoFrame)->ArgNames({"A", "w", "h"})->Args({255, W, H})->Args({40, W, H})->Args({255, 256, 256})->Args({40, 256, 256});

// Mask rows (a glow's, a fog bank's) onto an opaque target through each processor path, in
// place or restoring from another image in the same pass: 64 rows of n pixels, alphas noisy with
// clear stretches as a glow's edges have. Paths this processor lacks are skipped.
void BM_MaskRow(benchmark::State& st) {
    const auto path = InstructionSet(st.range(0));
    const int n = int(st.range(1)), A = int(st.range(2)), rows = 64;
    const bool restoring = st.range(3) != 0;
    if ((path == InstructionSet::Avx2 && !cpu_has_avx2()) || (path == InstructionSet::Avx512 && !cpu_has_avx512())) {
        st.SkipWithError("not on this processor");
        return;
    }
    Image target = noise(n, rows, true);
    const Image under = noise(n, rows, true);
    std::vector<uint8_t> alphas(size_t(n) * rows);
    Rng rng(11);
    for (size_t i = 0; i < alphas.size(); ++i) alphas[i] = (i / 24) % 3 == 0 ? 0 : uint8_t(rng.next_u32());
    for (auto _ : st) {
        for (int y = 0; y < rows; ++y) {
            uint32_t* d = target.row(y);
            blend_mask_row_from(path, d, restoring ? under.row(y) : d, alphas.data() + size_t(y) * n, Rgb(250, 180, 90), n, A);
        }
        benchmark::DoNotOptimize(target.row(0));
    }
    st.SetItemsProcessed(st.iterations() * int64_t(n) * rows);
}
BENCHMARK(BM_MaskRow)
    ->ArgNames({"path", "n", "A", "restoring"})
    ->ArgsProduct({{int(InstructionSet::Avx2), int(InstructionSet::Avx512)}, {37, 300, 3840}, {255, 60}, {0, 1}});

void BM_BlitMostlyTransparent(benchmark::State& st) {
    Image frame = noise(W, H, true);
    Image sprite(W, H);
    fill_rect(sprite, {0, 0, W, 4}, Rgba(200, 200, 200, 90));
    for (auto _ : st) {
        blit(frame, sprite, 0, 0);
        benchmark::DoNotOptimize(frame.row(0));
    }
    st.SetItemsProcessed(st.iterations() * W * H);
}
BENCHMARK(BM_BlitMostlyTransparent);

void BM_CopyOpaque(benchmark::State& st) {
    Image frame(W, H, true);
    const Image src = noise(W, H, true);
    for (auto _ : st) {
        blit(frame, src, 0, 0);
        benchmark::DoNotOptimize(frame.row(0));
    }
    st.SetItemsProcessed(st.iterations() * W * H);
}
BENCHMARK(BM_CopyOpaque);

void BM_FillRect(benchmark::State& st) {
    Image frame(W, H, true);
    for (auto _ : st) {
        fill_rect(frame, {0, 0, W, H}, Rgba(1, 2, 3, 255));
        benchmark::DoNotOptimize(frame.row(0));
    }
    st.SetItemsProcessed(st.iterations() * W * H);
}
BENCHMARK(BM_FillRect);

void BM_FillCircle(benchmark::State& st) {
    Image frame(W, H, true);
    for (auto _ : st) {
        fill_circle(frame, W / 2, H / 2, H / 2, Rgba(1, 2, 3, 255));
        benchmark::DoNotOptimize(frame.row(0));
    }
}
BENCHMARK(BM_FillCircle);

// Source sw x sh resampled to w x h: the plate's crop grown and shrunk slightly to the screen,
// and a large shrink in both dimensions.
void BM_SmoothScale(benchmark::State& st) {
    const Image src = noise(int(st.range(0)), int(st.range(1)), true);
    const int w = int(st.range(2)), h = int(st.range(3));
    Image out;
    for (auto _ : st) {
        smooth_scale_into(out, src, w, h);
        benchmark::DoNotOptimize(out.row(0));
    }
    st.SetItemsProcessed(st.iterations() * w * h);
}
BENCHMARK(BM_SmoothScale)
    ->ArgNames({"sw", "sh", "w", "h"})
    ->Args({1882, 1058, W, H})
    ->Args({1920, 1102, W, H})
    ->Args({1920, 1080, 1280, 720});

void BM_Rotate(benchmark::State& st) {
    const Image src = noise(W, H, false);
    Image out;
    for (auto _ : st) {
        rotate_into(out, src, 0.9);
        benchmark::DoNotOptimize(out.row(0));
    }
    st.SetItemsProcessed(st.iterations() * W * H);
}
BENCHMARK(BM_Rotate);

}  // namespace
}  // namespace dw
