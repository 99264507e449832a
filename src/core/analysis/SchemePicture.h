#pragma once
// Scheme pictures: the 15-bit pixels a scheme record carries (bits 10-14 red,
// 5-9 green, 0-4 blue, bit 15 clear) made from 24-bit colour and back for
// drawing, and the rules of preparing one from an image file: the scale the
// slider gives and where a newly loaded image starts under the cutting frame.
#include <cstdint>
#include <span>

#include "storage/SchemeRecords.h"

namespace tandrel {

// 0x00RRGGBB, each 5-bit component spread over 8 bits (31 -> 255), so that
// converting back gives the same pixel.
uint32_t RgbFromPixel(uint16_t pixel);
inline uint16_t PixelFromRgb32(uint32_t rgb) {
    return PixelFromRgb(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                        static_cast<uint8_t>(rgb));
}

// A whole picture from 496 x 377 pixels of 0x??RRGGBB, row by row from the
// top-left corner (`stride` pixels from one row to the next); the top byte
// is ignored. False, with nothing written, when the source is too small.
bool PictureFromRgb32(std::span<const uint32_t> source, int stride,
                      std::span<uint16_t, kPicturePixels> picture);
// And back: 496 x 377 pixels of 0xFFRRGGBB.
void RgbFromPicture(std::span<const uint16_t, kPicturePixels> picture,
                    std::span<uint32_t, kPicturePixels> rgb);

// The slider of the image preparation runs -1000..1000: the scale is
// 1.001^p above 0 and 0.999^|p| below, multiplied step by step as the
// instrument's program did (0.368 .. 2.717).
inline constexpr int kScaleSliderLimit = 1000;
double SliderScale(int position);
// The percentage shown beside the slider: floor(scale * 100).
int ScalePercent(double scale);

// Where an image of this size starts inside the image control: at its
// top-left corner, or centred along a side where it is smaller than the control.
struct ImageOrigin {
    int x = 0, y = 0;
};
ImageOrigin LoadOrigin(int controlWidth, int controlHeight, int imageWidth, int imageHeight);

}  // namespace tandrel
