#pragma once
// Frames of views and windows, in points.
namespace vdz::ui {

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect &, const Rect &) = default;
};

}  // namespace vdz::ui
