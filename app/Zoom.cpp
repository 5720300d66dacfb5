/*
 * Holds the zoom steps and passes lengths and coordinates through unscaled.
 */
#include "Zoom.h"
// Ascending, with gaps that widen from 10 to 25, 50 and 100: 100 is followed by 125, 400 by 500.
const int kZoomSteps[19] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 125, 150, 175, 200, 250, 300, 350, 400, 500};
ZoomChange ZoomUpStep(int zoom) { return {zoom, 0, 0}; }
ZoomChange ZoomDownStep(int zoom) { return {zoom, 0, 0}; }
int SetZoomRule(float) { return 100; }
int FitZoom(int, int, int, int) { return 100; }
int ZoomedLength(int v, int) { return v; }
int ToCanvas(uint32_t v, int) { return (int)v; }
int MouseToImage(int c, int, int, int) { return c; }
bool ZoomedRgbBytes(int, int, int, size_t*) { return false; }
void ScaleNearest(const unsigned char*, int, int, unsigned char*, int, int) {}
