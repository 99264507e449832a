#include "analysis/SchemePicture.h"

#include <cmath>
#include <cstdlib>

namespace tandrel {
namespace {

uint32_t Spread(uint32_t five) {
    return (five << 3) | (five >> 2);
}

}  // namespace

uint32_t RgbFromPixel(uint16_t pixel) {
    const uint32_t r = Spread((pixel >> 10) & 0x1F);
    const uint32_t g = Spread((pixel >> 5) & 0x1F);
    const uint32_t b = Spread(pixel & 0x1F);
    return (r << 16) | (g << 8) | b;
}

bool PictureFromRgb32(std::span<const uint32_t> source, int stride,
                      std::span<uint16_t, kPicturePixels> picture) {
    if (stride < kPictureWidth) return false;
    const size_t needed = static_cast<size_t>(stride) * (kPictureHeight - 1) + kPictureWidth;
    if (source.size() < needed) return false;
    for (int y = 0; y < kPictureHeight; ++y) {
        const uint32_t* row = source.data() + static_cast<size_t>(y) * stride;
        uint16_t* out = picture.data() + static_cast<size_t>(y) * kPictureWidth;
        for (int x = 0; x < kPictureWidth; ++x) out[x] = PixelFromRgb32(row[x]);
    }
    return true;
}

void RgbFromPicture(std::span<const uint16_t, kPicturePixels> picture,
                    std::span<uint32_t, kPicturePixels> rgb) {
    for (size_t i = 0; i < picture.size(); ++i) rgb[i] = 0xFF000000u | RgbFromPixel(picture[i]);
}

double SliderScale(int position) {
    const double base = position > 0 ? 1.001 : position < 0 ? 0.999 : 1.0;
    double factor = 1.0;
    for (int k = 0; k < std::abs(position); ++k) factor *= base;
    return factor;
}

int ScalePercent(double scale) {
    return static_cast<int>(std::floor(scale * 100.0));
}

ImageOrigin LoadOrigin(int controlWidth, int controlHeight, int imageWidth, int imageHeight) {
    ImageOrigin o;
    if (imageWidth < controlWidth) o.x = controlWidth / 2 - imageWidth / 2;
    if (imageHeight < controlHeight) o.y = controlHeight / 2 - imageHeight / 2;
    return o;
}

}  // namespace tandrel
