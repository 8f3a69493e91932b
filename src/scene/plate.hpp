// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The painting: loaded once, drawn each frame with its slow zoom, and the mapping from
// painting-normalized coordinates to screen pixels under the crop of the latest step.
#pragma once

#include "raster/image_files.hpp"
#include "raster/raster.hpp"

#include <optional>
#include <string>

namespace dw {

// Where the painted moon is: its centre (fractions of the painting) and radius (of its width).
inline constexpr PointF MOON_C{0.496, 0.174};
inline constexpr double MOON_R_W = 0.145;

inline constexpr const char* PLATE_MISSING = "plate.png not found beside the program";
// The painting twice as large, painted with the same geometry, for screens that would stretch
// plate.png by more than FINE_ABOVE; it lies beside plate.png and may be left out.
inline constexpr const char* PLATE_FINE = "plate@2x.png";
inline constexpr double FINE_ABOVE = 1.25;

struct PlateMissing : Failure {
    PlateMissing() : Failure(PLATE_MISSING) {}
};

// The first candidate that exists: beside the program, then the unpack folder of a
// self-extracting package (none when empty).
std::optional<std::string> find_plate(const std::string& program_dir, const std::string& unpack_dir = {});

// The painting as delivered: plate.png and, when it is there, plate@2x.png beside it. Each is
// decoded the first time a screen needs it and then shared by every scene built later
// (another monitor, a new size), so a run decodes only the plates its screens use.
class Painting {
public:
    // The files at these paths; fine may be empty (no larger painting).
    Painting(const ImageFiles& pg, std::string path, std::string fine_path);
    // Paintings already in memory; fine may be empty.
    explicit Painting(Image one, Image fine = {});

    // The painting for a w x h screen: the larger one when plate.png would be stretched by
    // more than FINE_ABOVE to cover it and the larger one exists, else plate.png. Throws
    // Failure when the chosen file cannot be read.
    const Image& for_screen(int w, int h) const;
    // Whether a w x h screen takes the larger painting.
    bool fine_for(int w, int h) const;

private:
    const Image& decoded(int k) const;

    const ImageFiles* pg_ = nullptr;
    std::string paths_[2];
    // plate.png's size, read from its header without decoding it (0 when unknown).
    int pw_ = 0, ph_ = 0;
    mutable Image img_[2];
};

// Finds plate.png beside the program, and plate@2x.png beside it; throws PlateMissing when
// plate.png is not there. Nothing is decoded yet.
Painting load_painting(const ImageFiles& pg);

struct MoonPos {
    double mx = 0, my = 0, r = 0;
};

// A rectangle as fractions of the painting: (x0, y0) to (x1, y1).
struct FracRect {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

class Plate {
public:
    // Finds and loads the painting for a w x h screen beside the program; throws PlateMissing
    // or Failure.
    Plate(const ImageFiles& pg, int w, int h);
    // The delivered painting that serves a w x h screen.
    Plate(const Painting& painting, int w, int h);
    // A painting already in memory (converted to opaque), whose pixels are `grid` to a pixel
    // of plate.png each way (2 for plate@2x.png).
    Plate(Image painting, int w, int h, int grid = 1);

    static double zoom(double t);
    // The part of the painting shown at time t; step() makes it the current crop.
    Rect crop_for(double t) const;
    void step(Image& screen, double t);
    PointF to_screen(double nx, double ny) const;
    // Screen pixels a pixel of plate.png spans, to the nearest whole one and at least one: 1 up
    // to 1080 lines, 2 on a 3840x2160 screen. What moves in whole pixels moves by this much,
    // so a large screen shows the scene's motion in the steps a 1080-line screen shows.
    int pixel_span() const;
    MoonPos moon_screen() const;
    Image patch(FracRect r) const;
    // Rows [y0, y1) of the resampled painting are kept while the crop holds, for drawing parts
    // of them again; the others are resampled straight onto the target, never copied through a
    // buffer of their own, and again if asked for again. Every row is kept unless told.
    void keep_rows(int y0, int y1);

    Image img;
    int pw = 0, ph = 0;
    int w = 0, h = 0;
    double s = 1;
    // The crop's sides move in steps of this many painting pixels: on the 2x painting the zoom
    // steps as often as on plate.png, so the larger painting adds detail but no whole redraws.
    int grid = 1;
    Rect crop;
    // The zoom held at 1 whatever t (reduced motion): the crop of t = 0.
    bool zoom_rests = false;

private:
    // The painting resampled for the crop it was made for, in the rows kept; reused while the
    // crop holds. Rows are resampled when first drawn under a crop.
    Image scaled_;
    Rect scaled_crop_{-1, -1, -1, -1};
    SmoothScaler scaler_;
    std::vector<uint8_t> row_ready_;  // by row of scaled_: holds the current crop's pixels
    int keep_y0_ = 0, keep_y1_ = 1 << 30;
};

}  // namespace dw
