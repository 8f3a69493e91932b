// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Blits: sprite onto opaque frame or onto sprite, masks, multiply. The kernels that do the
// pixels live in kernels/, one file per instruction set; the processor's are chosen here once.
#include "raster/kernels/blend.hpp"
#include "raster/raster.hpp"

#include <algorithm>
#include <cstring>

namespace dw {
namespace {

using namespace kernels;

using RowKernel = void (*)(uint32_t*, const uint32_t*, int, uint32_t);
using MaskKernel = void (*)(uint32_t*, const uint32_t*, const uint8_t*, uint32_t, int, uint32_t);
using MaskBlitKernel = void (*)(const MaskBlit&);

void mask_blit_by_row(const MaskBlit& b);

// The processor's kernels, chosen once: a glow is a few dozen rows of a few runs each, and
// asking the processor's features on every run cost more than a short run's pixels. The faint
// ones take a sprite-wide alpha below 255.
struct Chosen {
    RowKernel over_opaque;
    MaskKernel mask_faint, mask_full;
    MaskBlitKernel blit_faint, blit_full;
};

const Chosen& chosen() {
    static const Chosen k = [] {
        switch (processor_instruction_set()) {
            case InstructionSet::Avx512:
                return Chosen{row_over_opaque_avx512, mask_over_opaque_avx512_faint, mask_over_opaque_avx512_full, mask_blit_avx512_faint,
                              mask_blit_avx512_full};
            case InstructionSet::Avx2:
                return Chosen{row_over_opaque_avx2, mask_over_opaque_avx2_faint, mask_over_opaque_avx2_full, mask_blit_avx2_faint,
                              mask_blit_avx2_full};
            default:
                return Chosen{row_over_opaque_sse2, mask_over_opaque_sse2, mask_over_opaque_sse2, mask_blit_by_row, mask_blit_by_row};
        }
    }();
    return k;
}

void row_copy(uint32_t* d, const uint32_t* s, int n) { copy_row(d, s, n); }

void row_over_opaque(uint32_t* d, const uint32_t* s, int n, uint32_t A) { chosen().over_opaque(d, s, n, A); }

MaskKernel mask_kernel(uint32_t A) { return A != 255 ? chosen().mask_faint : chosen().mask_full; }

void mask_over_opaque(uint32_t* d, const uint32_t* under, const uint8_t* m, uint32_t color, int n, uint32_t A) {
    mask_kernel(A)(d, under, m, color, n, A);
}

// A mask row through a sprite kernel (targets with alpha): a short stretch at a time is turned
// back into sprite pixels in a buffer that stays in the first-level cache.
template <typename Kernel>
void mask_row(Kernel kernel, uint32_t* d, const uint8_t* m, uint32_t color, int n, uint32_t A) {
    constexpr int CHUNK = 256;
    alignas(64) uint32_t buf[CHUNK];
    for (int i = 0; i < n; i += CHUNK) {
        const int k = std::min(CHUNK, n - i);
        for (int j = 0; j < k; ++j) buf[j] = (uint32_t(m[i + j]) << 24) | color;
        kernel(d + i, buf, k, A);
    }
}

void mask_blit_by_row(const MaskBlit& b) {
    const MaskKernel kernel = mask_kernel(b.A);
    uint32_t* d = b.d;
    const uint8_t* a = b.a;
    if (!b.runs) {
        for (int j = 0; j < b.h; ++j, d += b.d_step, a += b.a_step) kernel(d, d, a, b.color, b.w, b.A);
        return;
    }
    for (int j = 0; j < b.h; ++j, d += b.d_step, a += b.a_step)
        for (int r = b.first[j], end = b.first[j + 1]; r < end; ++r) {
            const int x0 = std::max(b.runs[r].x0 - b.sx, 0), x1 = std::min(b.runs[r].x1 - b.sx, b.w);
            if (x0 < x1) kernel(d + x0, d + x0, a + x0, b.color, x1 - x0, b.A);
        }
}

MaskBlitKernel mask_blit_kernel(uint32_t A) { return A != 255 ? chosen().blit_faint : chosen().blit_full; }

// The overlap of src placed at (x, y) with dst, in both images' coordinates.
struct Overlap {
    int dx, dy, sx, sy, w, h;
};

bool overlap(const Image& dst, int src_w, int src_h, int x, int y, Overlap& o) {
    const Rect c = dst.clip();
    o.dx = std::max(x, c.x);
    o.dy = std::max(y, c.y);
    const int x1 = int(std::min<int64_t>(int64_t(x) + src_w, int64_t(c.x) + c.w));
    const int y1 = int(std::min<int64_t>(int64_t(y) + src_h, int64_t(c.y) + c.h));
    o.w = x1 - o.dx;
    o.h = y1 - o.dy;
    if (o.w <= 0 || o.h <= 0) return false;
    // Only now: a sprite that meets the target starts less than its own size before the clip.
    o.sx = o.dx - x;
    o.sy = o.dy - y;
    return true;
}

}  // namespace

void copy_row(uint32_t* d, const uint32_t* s, int n) {
    if (n > 0) std::memcpy(d, s, size_t(n) * 4);
}

void blend_row_over_opaque(InstructionSet path, uint32_t* d, const uint32_t* s, int n, int alpha) {
    const uint32_t A = uint32_t(std::clamp(alpha, 0, 255));
    switch (path) {
        case InstructionSet::Scalar: row_over_opaque_scalar(d, s, n, A); break;
        case InstructionSet::Sse2: row_over_opaque_sse2(d, s, n, A); break;
        case InstructionSet::Avx2: row_over_opaque_avx2(d, s, n, A); break;
        case InstructionSet::Avx512: row_over_opaque_avx512(d, s, n, A); break;
    }
}

void blend_mask_row_over_opaque(InstructionSet path, uint32_t* d, const uint8_t* m, Rgb c, int n, int alpha) {
    blend_mask_row_from(path, d, d, m, c, n, alpha);
}

void blend_mask_row_from(InstructionSet path, uint32_t* d, const uint32_t* under, const uint8_t* m, Rgb c, int n, int alpha) {
    const uint32_t A = uint32_t(std::clamp(alpha, 0, 255)), color = pack(Rgba(c, 0));
    switch (path) {
        case InstructionSet::Scalar: mask_over_opaque_scalar(d, under, m, color, n, A); break;
        case InstructionSet::Sse2: mask_over_opaque_sse2(d, under, m, color, n, A); break;
        case InstructionSet::Avx2: mask_over_opaque_avx2(d, under, m, color, n, A); break;
        case InstructionSet::Avx512: mask_over_opaque_avx512(d, under, m, color, n, A); break;
    }
}

void blend_mask_row_from(uint32_t* d, const uint32_t* under, const uint8_t* m, Rgb c, int n, int alpha) {
    if (n > 0) mask_over_opaque(d, under, m, pack(Rgba(c, 0)), n, uint32_t(std::clamp(alpha, 0, 255)));
}

std::optional<Mask> mask_of(const Image& sprite) {
    if (sprite.opaque()) return std::nullopt;
    Mask m;
    m.w = sprite.width();
    m.h = sprite.height();
    m.alpha.resize(size_t(m.w) * size_t(m.h));
    bool seen = false;
    uint32_t color = 0;
    for (int y = 0; y < m.h; ++y) {
        const uint32_t* s = sprite.row(y);
        uint8_t* a = m.alpha.data() + size_t(y) * size_t(m.w);
        for (int x = 0; x < m.w; ++x) {
            a[x] = uint8_t(s[x] >> 24);
            if (a[x] == 0) continue;  // a transparent pixel's colour is never seen
            if (!seen) color = s[x] & 0xffffffu, seen = true;
            else if ((s[x] & 0xffffffu) != color) return std::nullopt;
        }
    }
    const Rgba c = unpack(color);
    m.color = {c.r, c.g, c.b};
    // A gap shorter than this costs less to blend through (nothing is added there) than to
    // step over. Runs start and end on multiples of 16 pixels, so the kernels, sixteen or eight
    // pixels at a time, rarely meet a ragged tail.
    constexpr int BRIDGE = 48, ALIGN = 16;
    m.first_run.reserve(size_t(m.h) + 1);
    for (int y = 0; y < m.h; ++y) {
        m.first_run.push_back(int(m.runs.size()));
        const uint8_t* a = m.row(y);
        for (int x = 0; x < m.w;) {
            while (x < m.w && a[x] == 0) ++x;
            if (x == m.w) break;
            int end = x;
            while (end < m.w && a[end] != 0) ++end;
            const int x0 = x / ALIGN * ALIGN, x1 = std::min(m.w, (end + ALIGN - 1) / ALIGN * ALIGN);
            if (int(m.runs.size()) > m.first_run.back() && x0 - m.runs.back().x1 < BRIDGE) m.runs.back().x1 = x1;
            else m.runs.push_back({x0, x1});
            x = x1;
        }
    }
    m.first_run.push_back(int(m.runs.size()));
    // Stepping from run to run costs a little on every row: worth it only where a good part of
    // the mask is clear (a bank of mist, not a glow's round corners).
    int64_t covered = 0;
    for (const Mask::Run& r : m.runs) covered += r.x1 - r.x0;
    if (covered * 8 > int64_t(m.w) * m.h * 7) {
        m.runs.clear();
        m.first_run.clear();
    }
    return m;
}

Image image_of(const Mask& m) {
    Image img(m.w, m.h);
    const uint32_t color = pack(Rgba(m.color, 0));
    for (int y = 0; y < m.h; ++y) {
        const uint8_t* a = m.row(y);
        uint32_t* d = img.row(y);
        for (int x = 0; x < m.w; ++x)
            if (a[x] != 0) d[x] = color | uint32_t(a[x]) << 24;
    }
    return img;
}

void blit_mask(Image& dst, const Mask& m, int x, int y, int alpha) {
    Overlap o;
    if (alpha <= 0 || !overlap(dst, m.w, m.h, x, y, o)) return;
    dst.note_drawn({o.dx, o.dy, o.w, o.h});
    const uint32_t A = uint32_t(std::min(alpha, 255)), color = pack(Rgba(m.color, 0));
    if (!dst.opaque()) {
        for (int j = 0; j < o.h; ++j) mask_row(row_over_sprite, dst.row(o.dy + j) + o.dx, m.row(o.sy + j) + o.sx, color, o.w, A);
        return;
    }
    // Only the runs with alpha, where the mask has them: a pixel of none keeps the target's.
    const bool by_runs = !m.first_run.empty();
    const MaskBlit b{dst.row(o.dy) + o.dx, dst.stride(), m.row(o.sy) + o.sx, m.w, o.w, o.h, o.sx,
                     by_runs ? m.runs.data() : nullptr, by_runs ? m.first_run.data() + o.sy : nullptr, color, A};
    mask_blit_kernel(A)(b);
}

void blit(Image& dst, const Image& src, int x, int y, int alpha) {
    Overlap o;
    if (alpha <= 0 || !overlap(dst, src.width(), src.height(), x, y, o)) return;
    dst.note_drawn({o.dx, o.dy, o.w, o.h});
    const uint32_t A = uint32_t(std::min(alpha, 255));
    for (int j = 0; j < o.h; ++j) {
        uint32_t* d = dst.row(o.dy + j) + o.dx;
        const uint32_t* s = src.row(o.sy + j) + o.sx;
        if (src.opaque() && A == 255)
            row_copy(d, s, o.w);
        else if (src.opaque())
            dst.opaque() ? row_over_opaque(d, s, o.w, A) : row_over_sprite(d, s, o.w, A);
        else if (dst.opaque())
            row_over_opaque(d, s, o.w, A);
        else
            row_over_sprite(d, s, o.w, A);
    }
}

void blit_multiply(Image& dst, const Image& src, int x, int y) {
    Overlap o;
    if (!overlap(dst, src.width(), src.height(), x, y, o)) return;
    dst.note_drawn({o.dx, o.dy, o.w, o.h});
    for (int j = 0; j < o.h; ++j) row_multiply(dst.row(o.dy + j) + o.dx, src.row(o.sy + j) + o.sx, o.w);
}

}  // namespace dw
