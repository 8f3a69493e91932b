// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Images: RGBA sprites and the opaque frame, one 32-bit pixel type for both.
// Pixels are 0xAARRGGBB words (SDL_PIXELFORMAT_ARGB8888), rows `stride` words apart,
// so a sub-rectangle view shares its parent's storage without copying.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace dw {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    constexpr Rgba() = default;
    constexpr Rgba(uint8_t r_, uint8_t g_, uint8_t b_, uint8_t a_) : r(r_), g(g_), b(b_), a(a_) {}
    constexpr Rgba(Rgb c, uint8_t a_) : r(c.r), g(c.g), b(c.b), a(a_) {}
    bool operator==(const Rgba&) const = default;
};

constexpr uint32_t pack(Rgba c) {
    return (uint32_t(c.a) << 24) | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | uint32_t(c.b);
}
constexpr Rgba unpack(uint32_t p) {
    return Rgba(uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24));
}

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

// The common part of a and b (empty when they do not meet). Inline: a frame meets rectangles
// with bands and clips thousands of times.
inline Rect intersect(Rect a, Rect b) {
    const int64_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int64_t x1 = std::min(int64_t(a.x) + std::max(a.w, 0), int64_t(b.x) + std::max(b.w, 0));
    const int64_t y1 = std::min(int64_t(a.y) + std::max(a.h, 0), int64_t(b.y) + std::max(b.h, 0));
    if (x0 >= x1 || y0 >= y1) return {int(x0), int(y0), 0, 0};
    return {int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
}

class Damage;

// Pixel storage. Buffers of 1 MB and more are mapped from the kernel on their own and given
// back whole when freed: from the heap, the large sprites that building a scene makes and
// drops (fog layers, glow discs) would stay resident as free heap for the whole run. Those of
// 4 MB and more (frames, paintings, their resampled copies) are aligned to 2 MB and offered for
// huge pages, so touching one for the first time costs a handful of page faults instead of
// thousands. Pixels are not zeroed when made: every user clears or writes them, and a page of
// a large buffer never written is never made resident.
template <class T>
struct PixelAllocator {
    using value_type = T;
    PixelAllocator() = default;
    template <class U>
    PixelAllocator(const PixelAllocator<U>&) {}
    T* allocate(size_t n);
    void deallocate(T* p, size_t n);
    // Default-initialized (left as they are) rather than zeroed.
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
    bool operator==(const PixelAllocator&) const = default;
};
using PixelStore = std::vector<uint32_t, PixelAllocator<uint32_t>>;

// A raster. `opaque` marks the frame and the painting: blits onto them blend by
// alpha; blits onto a sprite follow the sprite-onto-sprite rules.
class Image {
public:
    static constexpr size_t MAX_PIXELS = size_t(1) << 28;
    Image() = default;
    // A new sprite is fully transparent (0, 0, 0, 0); a new opaque image is black.
    Image(int w, int h, bool opaque = false);
    // Pixels owned elsewhere (a window's surface), rows stride pixels apart; they must outlive
    // the image and its views.
    static Image wrap(uint32_t* pixels, int w, int h, int stride, bool opaque);

    int width() const { return w_; }
    int height() const { return h_; }
    int stride() const { return stride_; }
    bool opaque() const { return opaque_; }
    bool empty() const { return w_ <= 0 || h_ <= 0; }
    // Changes whenever the image is given new pixels (constructed, reset, cloned), never when it
    // is drawn on: with the pixel address it tells a surface seen before from a new one.
    uint64_t serial() const { return serial_; }

    uint32_t* row(int y) { return px_ + std::ptrdiff_t(y) * stride_; }
    const uint32_t* row(int y) const { return px_ + std::ptrdiff_t(y) * stride_; }
    Rgba at(int x, int y) const { return unpack(row(y)[x]); }

    // A view of r (clipped to the image) sharing these pixels.
    Image view(Rect r) const;
    // A packed copy that owns its pixels.
    Image clone() const;
    // Same pixels, treated as a sprite (keeps per-pixel alpha) or as opaque.
    Image as_sprite() const;
    Image as_opaque() const;

    // Reuse this image's storage for a w x h image if it is big enough; cleared unless the
    // caller is about to overwrite every pixel.
    void reset(int w, int h, bool opaque, bool clear = true);
    void clear(Rgba c = {});

    // Drawing onto this image is confined to clip(): the whole image unless narrowed. Views
    // inherit the part of the clip they cover.
    Rect clip() const { return clip_; }
    void set_clip(Rect r) { clip_ = intersect(r, {0, 0, w_, h_}); }
    void clear_clip() { clip_ = {0, 0, w_, h_}; }

    // While set, every rectangle drawn onto this image or a view of it is marked in damage, in
    // this image's coordinates. The damage must outlive its use here.
    void set_damage(Damage* damage);
    // Called by the raster toolkit with what it is about to draw (already clipped).
    void note_drawn(Rect r) const;

private:
    // Points this image at w x h pixels, with a whole clip, no damage and a new serial.
    void adopt(uint32_t* pixels, int w, int h, int stride, bool opaque);

    std::shared_ptr<PixelStore> store_;
    uint32_t* px_ = nullptr;
    int w_ = 0, h_ = 0, stride_ = 0;
    bool opaque_ = false;
    uint64_t serial_ = 0;
    Rect clip_;
    Damage* damage_ = nullptr;
    int damage_x_ = 0, damage_y_ = 0;  // this image's origin in the damage's coordinates
};

}  // namespace dw
