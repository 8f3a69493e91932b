// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Smooth scaling (area averaging down, bilinear up, 14-bit weights) and plain scaling. The
// row kernels live in kernels/, one file per instruction set, all giving the plain formula's
// bytes; the processor's are taken here.
#include "raster/kernels/scale.hpp"
#include "raster/raster.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace dw {
namespace {

using namespace kernels;

void build_pairs(Axis& ax, int src) {
    ax.pair_start.clear();
    ax.pair_weight.clear();
    ax.pair_w1.clear();
    ax.pair_run.clear();
    const size_t n = ax.start.size();
    if (src < 2) return;
    for (size_t i = 0; i < n; ++i)
        if (ax.count[i] > 2) return;
    ax.pair_start.resize(n);
    ax.pair_weight.resize(4 * n);
    for (size_t i = 0; i < n; ++i) {
        const int32_t* wt = &ax.weight[size_t(ax.offset[i])];
        int first = ax.start[i];
        int32_t w0 = wt[0], w1 = ax.count[i] == 2 ? wt[1] : 0;
        if (first + 1 >= src) {  // a lone last pixel: paired with the one before it, at weight 0
            --first;
            w1 = w0;
            w0 = 0;
        }
        ax.pair_start[i] = first;
        const int32_t packed = int32_t((uint32_t(w1) << 16) | uint32_t(w0));
        for (int k = 0; k < 4; ++k) ax.pair_weight[4 * i + size_t(k)] = packed;
    }
    ax.pair_w1.resize(4 * n);
    for (size_t i = 0; i < n; ++i)
        for (size_t k = 0; k < 4; ++k) ax.pair_w1[4 * i + k] = int16_t(2 * std::min(ax.pair_weight[4 * i] >> 16, WONE - 1));
    ax.pair_run.assign(n / 8, 0);
    for (size_t g = 0; g < n / 8; ++g) {
        bool run = true;
        // A whole second weight (a lone last pixel, or 2^14 rounded up) does not fit doubled.
        for (size_t k = 0; k < 8; ++k) run = run && (ax.pair_weight[4 * (8 * g + k)] >> 16) < WONE;
        for (size_t k = 1; k < 8; ++k) run = run && ax.pair_start[8 * g + k] == ax.pair_start[8 * g] + int(k);
        ax.pair_run[g] = run;
    }
}

void build_quads(Axis& ax, int src) {
    ax.quad_start.clear();
    ax.quad_weight_lo.clear();
    ax.quad_weight_hi.clear();
    const size_t n = ax.start.size();
    if (src < 4 || !ax.pair_start.empty()) return;
    for (size_t i = 0; i < n; ++i)
        if (ax.count[i] > 4) return;
    ax.quad_start.resize(n);
    ax.quad_weight_lo.resize(4 * n);
    ax.quad_weight_hi.resize(4 * n);
    for (size_t i = 0; i < n; ++i) {
        // Near the end the four start earlier, so no load reads past the row.
        const int first = std::min(ax.start[i], src - 4);
        uint32_t w[4] = {0, 0, 0, 0};
        for (int k = 0; k < ax.count[i]; ++k) w[ax.start[i] + k - first] = uint32_t(ax.weight[size_t(ax.offset[i] + k)]);
        ax.quad_start[i] = first;
        for (int k = 0; k < 4; ++k) {
            ax.quad_weight_lo[4 * i + size_t(k)] = int32_t((w[1] << 16) | w[0]);
            ax.quad_weight_hi[4 * i + size_t(k)] = int32_t((w[3] << 16) | w[2]);
        }
    }
}

void build_axis(Axis& ax, int src, int dst) {
    ax.start.assign(size_t(dst), 0);
    ax.count.assign(size_t(dst), 0);
    ax.offset.assign(size_t(dst), 0);
    ax.weight.clear();
    for (int i = 0; i < dst; ++i) {
        ax.offset[size_t(i)] = int(ax.weight.size());
        if (dst > src) {
            // Centre aligned: position (i + 0.5)·src/dst − 0.5, in units of 1 / (2·dst).
            const int64_t num = (2 * int64_t(i) + 1) * src - dst, den = 2 * int64_t(dst);
            int64_t i0 = 0, w1 = 0;
            if (num > 0) {
                i0 = num / den;
                w1 = ((num % den) * WONE + den / 2) / den;
            }
            if (i0 >= src - 1) {
                i0 = src - 1;
                w1 = 0;
            }
            ax.start[size_t(i)] = int(i0);
            if (w1 == 0) {
                ax.count[size_t(i)] = 1;
                ax.weight.push_back(WONE);
            } else {
                ax.count[size_t(i)] = 2;
                ax.weight.push_back(int32_t(WONE - w1));
                ax.weight.push_back(int32_t(w1));
            }
        } else {
            // Area average of [i·src/dst, (i+1)·src/dst), in units of 1 / dst.
            const int64_t a = int64_t(i) * src, b = a + src;
            const int64_t j0 = a / dst, j1 = (b + dst - 1) / dst;
            auto cum = [&](int64_t p) { return (p * WONE + src / 2) / src; };
            ax.start[size_t(i)] = int(j0);
            ax.count[size_t(i)] = int(j1 - j0);
            for (int64_t j = j0; j < j1; ++j) {
                const int64_t lo = std::max(a, j * dst) - a, hi = std::min(b, (j + 1) * dst) - a;
                ax.weight.push_back(int32_t(cum(hi) - cum(lo)));
            }
        }
    }
}

void scale_across(InstructionSet path, const uint32_t* s, uint32_t* d, int w, const Axis& ax) {
    if (path == InstructionSet::Scalar) return scale_row_horizontal_scalar(s, d, w, ax);
    int done = 0;
    if (path >= InstructionSet::Avx2 && !ax.pair_start.empty()) done = scale_row_pairs_avx2(s, d, w, ax);
    else if (path >= InstructionSet::Avx2 && !ax.quad_start.empty()) done = scale_row_quads_avx2(s, d, w, ax);
    scale_row_horizontal_sse2(s, d, w, ax, done);
}

void scale_down(InstructionSet path, const uint8_t* const* rows, const int32_t* wt, int cnt, uint8_t* d, int n) {
    if (path == InstructionSet::Scalar) return scale_row_vertical_scalar(rows, wt, cnt, d, n);
    const int done = path >= InstructionSet::Avx2 ? scale_row_vertical_avx2(rows, wt, cnt, d, n) : 0;
    scale_row_vertical_sse2(rows, wt, cnt, d, n, done);
}

}  // namespace

// A resampling under way: its axes and the source rows already resampled across, by source
// row modulo the ring's height.
struct SmoothScaleState {
    Image src;
    int w = 0, h = 0, slots = 1;
    int first = 0;  // which row of the whole source image src's first row is
    bool widen = false, heighten = false;
    Axis across, down;
    Image ring;
    // By slot: the source row it holds resampled across (its address), or null.
    std::vector<const uint32_t*> ring_src;
    std::vector<const uint8_t*> taps;
};

namespace {

void scale_start(SmoothScaleState& st, const Image& src, int w, int h, int first = 0, int keep = 0) {
    // The rows resampled across stay good for another resampling of the same columns to the
    // same width: the across axis depends on those widths alone.
    const bool same_across = keep > 0 && st.widen && !st.src.empty() && st.src.width() == src.width() && st.w == std::max(w, 0);
    st.src = src;
    st.w = std::max(w, 0);
    st.h = std::max(h, 0);
    st.widen = st.w != src.width();
    st.heighten = st.h != src.height();
    st.first = first;
    const int held = st.slots;
    st.slots = 1;
    if (src.empty() || st.w == 0 || st.h == 0) return;
    if (st.widen) {
        build_axis(st.across, src.width(), st.w);
        build_pairs(st.across, src.width());
        build_quads(st.across, src.width());
    }
    if (st.heighten) {
        build_axis(st.down, src.height(), st.h);
        for (int c : st.down.count) st.slots = std::max(st.slots, c);
    }
    if (st.widen) {
        if (keep > 0 && first + src.height() <= keep) st.slots = std::max(st.slots, keep);
        if (same_across && st.slots == held && st.ring.width() == st.w && st.ring.height() == st.slots) return;
        st.ring.reset(st.w, st.slots, src.opaque(), false);
        st.ring_src.assign(size_t(st.slots), nullptr);
    }
}

// Source row r resampled across, from the ring (resampled now unless it is there).
const uint32_t* across_row(InstructionSet path, SmoothScaleState& st, int r) {
    const int slot = (st.first + r) % st.slots;
    const uint32_t* s = st.src.row(r);
    if (st.ring_src[size_t(slot)] != s) {
        scale_across(path, s, st.ring.row(slot), st.w, st.across);
        st.ring_src[size_t(slot)] = s;
    }
    return st.ring.row(slot);
}

// The part of the result (inside w x h) into dst, each pixel at its own place. Row by row, so
// the rows resampled across stay in cache until the rows below use them; each source row is
// resampled across once however the rows are asked for, as long as they come in order.
// twin (when not null) takes the rows' pixels in twin_part, which lies inside part.
void scale_rows(InstructionSet path, SmoothScaleState& st, Image& dst, Rect part, Image* twin = nullptr, Rect twin_part = {}) {
    const Image& src = st.src;
    const size_t skip = size_t(part.x) * 4, bytes = size_t(part.w) * 4;
    for (int y = part.y; y < part.y + part.h; ++y) {
        uint8_t* d = reinterpret_cast<uint8_t*>(dst.row(y)) + skip;
        if (!st.heighten) {
            if (!st.widen) copy_row(dst.row(y) + part.x, src.row(y) + part.x, part.w);
            else if (part.x == 0 && part.w == st.w) scale_across(path, src.row(y), dst.row(y), st.w, st.across);
            else copy_row(dst.row(y) + part.x, across_row(path, st, y) + part.x, part.w);
        } else {
            const int first = st.down.start[size_t(y)], count = st.down.count[size_t(y)];
            st.taps.clear();
            for (int r = first; r < first + count; ++r)
                st.taps.push_back(reinterpret_cast<const uint8_t*>(st.widen ? across_row(path, st, r) : src.row(r)) + skip);
            scale_down(path, st.taps.data(), &st.down.weight[size_t(st.down.offset[size_t(y)])], count, d, int(bytes));
        }
        if (twin && y >= twin_part.y && y < twin_part.y + twin_part.h)
            copy_row(twin->row(y) + twin_part.x, dst.row(y) + twin_part.x, twin_part.w);
    }
}

void smooth_scale_on(InstructionSet path, Image& dst, const Image& src, int w, int h) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    dst.reset(w, h, src.opaque(), src.empty());
    if (src.empty() || w == 0 || h == 0) return;
    thread_local SmoothScaleState st;
    scale_start(st, src, w, h);
    scale_rows(path, st, dst, {0, 0, w, h});
    st.src = Image();  // the scratch state does not keep the source alive
}


// The scaler has no AVX-512 kernels: the AVX2 ones serve there.
InstructionSet fastest_scale_path() { return std::min(processor_instruction_set(), InstructionSet::Avx2); }

}  // namespace

void smooth_scale_into(Image& dst, const Image& src, int w, int h) { smooth_scale_on(fastest_scale_path(), dst, src, w, h); }

Image smooth_scale_on(InstructionSet path, const Image& src, int w, int h) {
    Image out;
    smooth_scale_on(path, out, src, w, h);
    return out;
}

SmoothScaler::SmoothScaler() = default;
SmoothScaler::~SmoothScaler() = default;
SmoothScaler::SmoothScaler(SmoothScaler&&) noexcept = default;
SmoothScaler& SmoothScaler::operator=(SmoothScaler&&) noexcept = default;

void SmoothScaler::start(const Image& src, int w, int h, int first, int keep) {
    if (!st_) st_ = std::make_unique<SmoothScaleState>();
    scale_start(*st_, src, w, h, std::max(first, 0), std::max(keep, 0));
}

void SmoothScaler::rows_into(Image& dst, Rect part, Image* twin) {
    if (!st_ || st_->src.empty()) return;
    part = intersect(intersect(part, {0, 0, st_->w, st_->h}), dst.clip());
    if (part.w <= 0 || part.h <= 0) return;
    dst.note_drawn(part);
    Rect twin_part;
    if (twin) {
        twin_part = intersect(part, twin->clip());
        if (twin_part.w > 0 && twin_part.h > 0) twin->note_drawn(twin_part);
        else twin = nullptr;
    }
    scale_rows(fastest_scale_path(), *st_, dst, part, twin, twin_part);
}

Image smooth_scale(const Image& src, int w, int h) {
    Image out;
    smooth_scale_into(out, src, w, h);
    return out;
}

Image scale(const Image& src, int w, int h) {
    Image out(std::max(w, 0), std::max(h, 0), src.opaque());
    if (src.empty()) return out;
    for (int y = 0; y < out.height(); ++y) {
        const uint32_t* s = src.row(int(int64_t(y) * src.height() / h));
        uint32_t* d = out.row(y);
        for (int x = 0; x < out.width(); ++x) d[x] = s[int64_t(x) * src.width() / w];
    }
    return out;
}

}  // namespace dw
