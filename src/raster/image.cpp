// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "raster/image.hpp"

#include "raster/damage.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace dw {

namespace {

// Provides the memory behind images and the operations that decide who shares it. Size alone picks
// heap or mmap, both when allocating and when freeing. reset and clone give an image storage of
// its own through adopt, wrap adopts the caller's pixels without owning them, and view, as_sprite
// and as_opaque copy the Image object, so pixels and serial stay shared.
constexpr size_t PAGE = size_t(4) << 10;
constexpr size_t HUGE_PAGE = size_t(2) << 20;
constexpr size_t MAPPED = size_t(1) << 20;
constexpr size_t HUGE_FROM = size_t(4) << 20;

size_t round_up(size_t n, size_t to) { return (n + to - 1) / to * to; }
// What a mapped buffer of this many bytes takes, in whole pages of its kind.
size_t mapped_size(size_t bytes) { return round_up(bytes, bytes >= HUGE_FROM ? HUGE_PAGE : PAGE); }

}  // namespace

template <class T>
T* PixelAllocator<T>::allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < MAPPED) return static_cast<T*>(::operator new(bytes));
    // For 5 MB, whole is 6 MB and span 8 MB less 4 KB: a page-aligned mapping starts at most 2 MB
    // less one page before an aligned address. Below 4 MB span equals whole and nothing is
    // trimmed.
    const size_t whole = mapped_size(bytes), align = bytes >= HUGE_FROM ? HUGE_PAGE : PAGE;
    // Mapped with room to spare, then trimmed to an aligned start.
    const size_t span = whole + align - PAGE;
    void* m = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t at = uintptr_t(m), start = round_up(at, align);
    if (start > at) munmap(m, start - at);
    if (at + span > start + whole) munmap(reinterpret_cast<void*>(start + whole), at + span - start - whole);
    void* p = reinterpret_cast<void*>(start);
    if (align == HUGE_PAGE) madvise(p, whole, MADV_HUGEPAGE);  // a hint: refused or unsupported, plain pages serve
    return static_cast<T*>(p);
}

template <class T>
void PixelAllocator<T>::deallocate(T* p, size_t n) {
    // n must be the count given to allocate: the choice of heap or mapping and the length to unmap
    // are worked out again from it.
    const size_t bytes = n * sizeof(T);
    if (bytes < MAPPED) ::operator delete(p);
    else munmap(p, mapped_size(bytes));
}

template struct PixelAllocator<uint32_t>;

namespace {

uint64_t next_serial() {
    static std::atomic<uint64_t> last{0};
    // The first serial is 1, leaving 0 to images that were never given pixels.
    return ++last;
}

}  // namespace

Image::Image(int w, int h, bool opaque) { reset(w, h, opaque); }

void Image::adopt(uint32_t* pixels, int w, int h, int stride, bool opaque) {
    px_ = pixels;
    w_ = w;
    h_ = h;
    stride_ = stride;
    opaque_ = opaque;
    clip_ = {0, 0, w, h};
    damage_ = nullptr;
    damage_x_ = damage_y_ = 0;
    serial_ = next_serial();
}

Image Image::wrap(uint32_t* pixels, int w, int h, int stride, bool opaque) {
    Image img;
    // Refused arguments give an empty image. store_ stays null either way, so a later reset
    // allocates instead of reusing the caller's pixels.
    if (pixels && w > 0 && h > 0 && stride >= w) img.adopt(pixels, w, h, stride, opaque);
    return img;
}

void Image::set_damage(Damage* damage) {
    damage_ = damage;
    damage_x_ = damage_y_ = 0;
}

void Image::note_drawn(Rect r) const {
    if (damage_ && r.w > 0 && r.h > 0) damage_->add({r.x + damage_x_, r.y + damage_y_, r.w, r.h});
}

void Image::reset(int w, int h, bool opaque, bool clear_pixels) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    const size_t need = size_t(w) * size_t(h);
    // Past a 16384 x 16384 image a request is a mistake, not a screen: refuse it before trying.
    if (need > MAX_PIXELS) throw std::bad_alloc();
    // Reuse owned, unshared storage when it is large enough: a steady frame allocates nothing.
    if (!store_ || store_.use_count() > 1 || store_->size() < need || px_ != store_->data())
        store_ = std::make_shared<PixelStore>(std::max<size_t>(need, 1));
    // Rows are packed at stride w even in a larger store. Clip and damage set before a reset are
    // lost and must be set again.
    adopt(store_->data(), w, h, w, opaque);
    if (clear_pixels) clear(opaque ? Rgba(0, 0, 0, 255) : Rgba());
}

void Image::clear(Rgba c) {
    const uint32_t p = pack(c);
    // Row by row, since a view's stride spans its parent's pixels too. The clip is ignored and no
    // damage is noted.
    for (int y = 0; y < h_; ++y) std::fill_n(row(y), w_, p);
}

Image Image::view(Rect r) const {
    const int x0 = std::clamp(r.x, 0, w_), y0 = std::clamp(r.y, 0, h_);
    // With w_ = 100, x = -10 and w = 30 give columns 0 to 20. The lower bound x0 keeps the width
    // from going negative.
    const int x1 = int(std::clamp<int64_t>(int64_t(r.x) + std::max(r.w, 0), x0, w_));
    const int y1 = int(std::clamp<int64_t>(int64_t(r.y) + std::max(r.h, 0), y0, h_));
    Image v = *this;
    v.px_ = px_ ? px_ + std::ptrdiff_t(y0) * stride_ + x0 : nullptr;
    v.w_ = x1 - x0;
    v.h_ = y1 - y0;
    v.clip_ = intersect({clip_.x - x0, clip_.y - y0, clip_.w, clip_.h}, {0, 0, v.w_, v.h_});
    // Added rather than assigned, so a view of a view still marks damage in the outermost image's
    // coordinates.
    v.damage_x_ += x0;
    v.damage_y_ += y0;
    return v;
}

Image Image::clone() const {
    Image c;
    c.store_ = std::make_shared<PixelStore>(std::max<size_t>(size_t(w_) * size_t(h_), 1));
    // The copy gets a new serial, a whole clip and no damage, whatever the source had.
    c.adopt(c.store_->data(), w_, h_, w_, opaque_);
    for (int y = 0; y < h_; ++y) std::memcpy(c.row(y), row(y), size_t(w_) * 4);
    return c;
}

Image Image::as_sprite() const {
    Image v = *this;
    v.opaque_ = false;
    return v;
}

Image Image::as_opaque() const {
    Image v = *this;
    v.opaque_ = true;
    return v;
}

}  // namespace dw
