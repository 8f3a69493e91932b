// The toolkit's hot paths at 1920 x 1080.
#include "platform/raster.hpp"
#include "platform/rng.hpp"

#include <benchmark/benchmark.h>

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

void BM_BlitSpriteOntoFrame(benchmark::State& st) {
    Image frame = noise(W, H, true);
    const Image sprite = noise(W, H, false);
    for (auto _ : st) {
        blit(frame, sprite, 0, 0, int(st.range(0)));
        benchmark::DoNotOptimize(frame.row(0));
    }
    st.SetItemsProcessed(st.iterations() * W * H);
}
BENCHMARK(BM_BlitSpriteOntoFrame)->Arg(255)->Arg(40);

// The same within the caches: the kernel's own cost, without the memory traffic.
void BM_BlitSpriteInCache(benchmark::State& st) {
    Image frame = noise(256, 256, true);
    const Image sprite = noise(256, 256, false);
    for (auto _ : st) {
        blit(frame, sprite, 0, 0, int(st.range(0)));
        benchmark::DoNotOptimize(frame.row(0));
    }
    st.SetItemsProcessed(st.iterations() * 256 * 256);
}
BENCHMARK(BM_BlitSpriteInCache)->Arg(255)->Arg(40);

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

void BM_SmoothScaleGrow(benchmark::State& st) {
    const Image src = noise(1882, 1058, true);
    Image out;
    for (auto _ : st) {
        smooth_scale_into(out, src, W, H);
        benchmark::DoNotOptimize(out.row(0));
    }
    st.SetItemsProcessed(st.iterations() * W * H);
}
BENCHMARK(BM_SmoothScaleGrow);

void BM_SmoothScaleShrink(benchmark::State& st) {
    const Image src = noise(1920, 1102, true);
    Image out;
    for (auto _ : st) {
        smooth_scale_into(out, src, W, H);
        benchmark::DoNotOptimize(out.row(0));
    }
    st.SetItemsProcessed(st.iterations() * W * H);
}
BENCHMARK(BM_SmoothScaleShrink);

void BM_SmoothScaleShrinkBoth(benchmark::State& st) {
    const Image src = noise(1920, 1080, true);
    Image out;
    for (auto _ : st) {
        smooth_scale_into(out, src, 1280, 720);
        benchmark::DoNotOptimize(out.row(0));
    }
    st.SetItemsProcessed(st.iterations() * 1280 * 720);
}
BENCHMARK(BM_SmoothScaleShrinkBoth);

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
