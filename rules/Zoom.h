// Zoom ladder and the arithmetic between image and canvas coordinates.
#pragma once

#include <cstddef>
#include <cstdint>

extern const int kZoomSteps[19];  // 10 ... 500

// An end of the ladder: 10 % at the bottom, 500 % at the top.
enum class LadderEnd { None, Bottom, Top };

struct ZoomChange {
    int zoom;
    LadderEnd left;     // the step moved off this end: stepping towards it is possible again
    LadderEnd reached;  // the step arrived at this end: no step goes further that way
};

// A value not on the ladder stays as it is.
ZoomChange ZoomUpStep(int zoom);
ZoomChange ZoomDownStep(int zoom);
// First step strictly greater than 100/ratio (up to 400), else 500.
int SetZoomRule(float ratio);
// Zoom set when an image opens into a canvas of the given outer size, before
// the one step down: the first step above the fit percentage
// 100 * min((outerW - 10) / imageW, (outerH - 10) / imageH), decided exactly,
// else 500. 100 when there is no image.
int FitZoom(int canvasOuterW, int canvasOuterH, int imageW, int imageH);
// floor(v * zoom / 100) without overflow.
int ZoomedLength(int v, int zoom);
// trunc(v * s) with s = zoom / 100 as single-precision float.
int ToCanvas(uint32_t v, int zoom);
// ((client + viewStart*unit) * 100) / zoom, truncating.
int MouseToImage(int client, int viewStart, int unit, int zoom);
// The image point (in image pixels, with its fraction) under the pointer at
// `client` pixels from the view's edge.
double ImagePointAt(int client, int viewStart, int unit, int zoom);
// The view start (in scroll units) that puts that image point under the
// pointer again at another zoom, to the nearest unit; never negative (the
// window clamps the far end).
int ViewStartShowing(double imagePoint, int client, int unit, int zoom);
// Ctrl + wheel on the canvas. Wheel turns add up to whole notches, one zoom
// step each. Where the view could not follow (a print smaller than the
// window), the image point under a pointer that has not moved stays the one
// it was at the first notch, so that zooming on towards it comes back to it.
class WheelZoom {
public:
    // A wheel event at client point (atX, atY) over the view as it is now:
    // its view start and scroll unit on each axis, and its zoom.
    void Turn(int atX, int atY, int viewX, int viewY, int unitX, int unitY, int zoom, int rotation, int delta);
    // Takes the next whole notch of the turns so far, if there is one:
    // true, with *up set towards zooming in.
    bool NextNotch(bool* up);
    // The view start on each axis that puts the kept point under the pointer
    // at `zoom`.
    int ViewX(int unit, int zoom) const { return ViewStartShowing(pointX_, atX_, unit, zoom); }
    int ViewY(int unit, int zoom) const { return ViewStartShowing(pointY_, atY_, unit, zoom); }
    // The zoom the notches of an event have reached.
    void Reached(int zoom) { zoom_ = zoom; }

private:
    int rotation_ = 0;
    int delta_ = 120;
    int atX_ = -1, atY_ = -1;
    int zoom_ = 0;
    double pointX_ = 0, pointY_ = 0;
};

// Size of the zoomed RGB buffer. False for a non-positive size or zoom and when
// the buffer would exceed INT_MAX bytes (wx keeps sizes in int). A side that
// rounds down to 0 pixels gives true with *bytes = 0: nothing to draw.
bool ZoomedRgbBytes(int w, int h, int zoom, size_t* bytes);
// Nearest-neighbour RGB scaling in 16.16 fixed point; integer shrinks also pick
// single pixels (never block averages).
void ScaleNearest(const unsigned char* srcRgb, int w, int h, unsigned char* dstRgb, int w2, int h2);
// Rows firstRow to endRow - 1 of the same scaling, so that a large zoomed
// print can be filled where it is shown, as it is shown.
void ScaleNearestRows(const unsigned char* srcRgb, int w, int h, unsigned char* dstRgb, int w2, int h2, int firstRow,
                      int endRow);
