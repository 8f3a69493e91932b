// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The raster toolkit: every drawing operation of the scene, on Image.
// Fills replace pixels (colour and alpha), never blend, and are clipped to the target; any
// int or finite real argument is clipped, however far outside, without overflowing.
// All arithmetic is integer or fixed point, so results are the same on every machine:
//   blend onto an opaque target:  out = (s·a + d·(255 − a) + 127) / 255 per channel;
//   sprite-wide alpha A:          a' = (a·A + 127) / 255;
//   sprite onto sprite:           transparent target → source copied; transparent source →
//                                 target kept; otherwise Porter–Duff "over" with exact integer
//                                 weights, so equal colours stay and alphas give a + b − a·b/255.
//   multiply:                     d = (d·s + 127) / 255 per channel, alpha included.
// Smooth scaling works per channel (not premultiplied), one dimension at a time (columns,
// then rows): bilinear, centre aligned, where a dimension grows; exact area averaging where it
// shrinks; a copy where it keeps its size. Weights are 14-bit fixed point summing exactly to
// 1, results rounded to nearest, so a flat image stays exactly flat.
#pragma once

#include "raster/image.hpp"
#include "raster/instruction_set.hpp"

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace dw {

struct PointF {
    double x = 0, y = 0;
};

void fill_rect(Image& dst, Rect r, Rgba c);
void fill_pixel(Image& dst, int x, int y, Rgba c);
// Pixels whose centres lie within radius r of (cx, cy) (the pixel corner grid), so a circle of
// radius R centred at (R, R) exactly fills a 2R x 2R image.
void fill_circle(Image& dst, int cx, int cy, int r, Rgba c);
// The ellipse inscribed in r: pixels whose centres lie inside it.
void fill_ellipse(Image& dst, Rect r, Rgba c);
// Pixels whose centres lie inside the polygon (even–odd rule); vertices are real numbers.
void fill_polygon(Image& dst, std::span<const PointF> pts, Rgba c);

// Blit src with its top-left corner at (x, y), clipped. alpha is the sprite-wide alpha.
// An opaque src is copied onto any target.
void blit(Image& dst, const Image& src, int x, int y, int alpha = 255);
// Multiply dst by src, channel by channel, alpha included.
void blit_multiply(Image& dst, const Image& src, int x, int y);

// A sprite whose visible pixels all have one colour, kept as that colour and its alphas alone:
// blitting it reads a quarter of the memory and gives exactly the sprite's blit.
struct Mask {
    int w = 0, h = 0;
    Rgb color;
    std::vector<uint8_t> alpha;  // w x h, rows packed
    const uint8_t* row(int y) const { return alpha.data() + std::ptrdiff_t(y) * w; }
    // Where each row has any alpha, as runs [x0, x1) (gaps of a few dozen pixels bridged):
    // row y's are runs[first_run[y]] up to runs[first_run[y + 1]]. Empty: every row whole.
    struct Run {
        int x0, x1;
    };
    std::vector<Run> runs;
    std::vector<int> first_run;
    // w x h, every alpha 0 and every row whole; the storage is kept for the next.
    void reset(int w_, int h_);
};
// The mask of a sprite, or nothing when its visible pixels differ in colour (or it is opaque).
std::optional<Mask> mask_of(const Image& sprite);
// The sprite a mask stands for: its colour at each of its alphas, fully transparent where it has
// none; blitting it gives the mask's pixels.
Image image_of(const Mask& m);
// Same pixels as blit(dst, sprite, x, y, alpha) for the sprite the mask was made from.
void blit_mask(Image& dst, const Mask& m, int x, int y, int alpha = 255);
// The same shapes on a mask's alphas (sized, every row whole): the pixels the fills above cover
// get alpha 255. With shrink4() they draw a shape four times finer each way and average it
// down, a quarter of the memory the same on an image takes.
void fill_circle(Mask& dst, int cx, int cy, int r);
void fill_ellipse(Mask& dst, Rect r);
void fill_polygon(Mask& dst, std::span<const PointF> pts);
// small (its colour kept, every row whole) gets big shrunk by four each way: each alpha the mean
// of a 4 x 4 block, rounded across and then down as smooth_scale_into() rounds such a shrink.
void shrink4(Mask& small, const Mask& big);

// Counter-clockwise by deg degrees, nearest pixel; the result is just large enough for the
// turned rectangle, has transparent corners and the same centre. A turn of 0 copies.
Image rotate(const Image& src, double deg);
void rotate_into(Image& out, const Image& src, double deg);
// Turning a sprite that lies at (ox, oy) on an otherwise transparent cw x ch canvas: out gets
// only the part of the turned canvas that the sprite can reach; the result says how large the
// whole turned canvas is and where out lies in it.
struct Turned {
    int w = 0, h = 0;  // the whole turned canvas
    Rect part;         // where out lies in it
};

// The same turns with bilinear filtering, for figures whose edges must not crawl as they turn.
// Each output pixel centre is mapped back into the source in 16.16 fixed point and the four
// source pixels around it are weighed by 8-bit fractions (weights summing exactly to 65536),
// alpha-weighted so transparent neighbours never darken a colour: alpha = (Σ w·a + 32768) >> 16,
// colour = (Σ w·a·c + A/2) / A with A = Σ w·a (an opaque source counts as alpha 255; outside
// it, alpha 0). Integer throughout, so every machine gives the same bytes; a turn of 0 copies,
// as does a quarter turn of a square, whose samples fall on pixel centres.
Image smooth_rotate(const Image& src, double deg);
// The placed turn above with this filtering: the same pixels as building the canvas and turning
// it whole, at the cost of the sprite's own area.
Turned smooth_rotate_placed_into(Image& out, const Image& src, int cw, int ch, int ox, int oy, double deg);

// Resample src to exactly w x h (see above); dst is resized (reusing its storage).
Image smooth_scale(const Image& src, int w, int h);
void smooth_scale_into(Image& dst, const Image& src, int w, int h);
// The same resampling a part at a time, for a caller that needs only some rows of the result
// or wants them in bands: start() with the source (whose pixels must stay as they are while
// rows are taken) and the size, then rows_into() writes any part of the w x h result into dst
// at its own place (clipped to dst's clip), exactly smooth_scale()'s pixels there. Rows asked for
// in order, band after band, cost what one whole scale does.
struct SmoothScaleState;
class SmoothScaler {
public:
    SmoothScaler();
    ~SmoothScaler();
    SmoothScaler(SmoothScaler&&) noexcept;
    SmoothScaler& operator=(SmoothScaler&&) noexcept;
    // src may be a view of rows [first, first + src.height()) of a larger image. With keep, the
    // rows of that image (up to keep of them) stay resampled across from one start to the next:
    // a new view of the same columns scaled to the same width resamples only its rows not seen
    // before (a zoom that changed only the crop's height resamples no row across).
    void start(const Image& src, int w, int h, int first = 0, int keep = 0);
    // twin, when given, gets the same pixels at the same places (clipped to its own clip) while
    // each row is still in cache: a second copy without another pass over either image.
    void rows_into(Image& dst, Rect part, Image* twin = nullptr);

private:
    std::unique_ptr<SmoothScaleState> st_;
};
// n pixels from s to d (not overlapping); nothing for n <= 0.
void copy_row(uint32_t* d, const uint32_t* s, int n);
// Nearest-pixel scaling: output pixel i takes source pixel i·src/dst (floored).
Image scale(const Image& src, int w, int h);

// The kernels behind blitting a sprite onto an opaque target, by instruction set, so tests can
// hold the vector kernels to the scalar one. blit() takes the processor's widest.
void blend_row_over_opaque(InstructionSet path, uint32_t* d, const uint32_t* s, int n, int alpha);
// The same for a row of a mask: colour c at the alphas m.
void blend_mask_row_over_opaque(InstructionSet path, uint32_t* d, const uint8_t* m, Rgb c, int n, int alpha);
// Restoring d from under and blending the mask row over it, in one pass: d is written once
// and never read (d and under may be the same row). Same bytes as the copy and the blend.
void blend_mask_row_from(InstructionSet path, uint32_t* d, const uint32_t* under, const uint8_t* m, Rgb c, int n, int alpha);
void blend_mask_row_from(uint32_t* d, const uint32_t* under, const uint8_t* m, Rgb c, int n, int alpha);
// The filtered turn with a chosen instruction set's kernel (Scalar or Avx2; Avx512 takes the
// AVX2 one); smooth_rotate() takes the processor's.
Image smooth_rotate_on(InstructionSet path, const Image& src, double deg);
// Smooth scaling with a chosen instruction set's kernels (Scalar is the plain formula; Avx512
// takes the AVX2 ones); smooth_scale() takes the processor's.
Image smooth_scale_on(InstructionSet path, const Image& src, int w, int h);

}  // namespace dw
