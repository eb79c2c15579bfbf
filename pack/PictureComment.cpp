// Picture comment data. The picture keeps its aspect ratio in screen
// pixels and is scaled only when it is larger than the mode's screen; the
// program draws it from the top left corner. Where it does not cover the
// screen, the rest shows palette entry 0 (the mode switch clears video
// memory to 0), so entry 0 is then kept black.
#include "pack/PictureComment.h"

#include <algorithm>
#include <cctype>

#include "container/Format.h"
#include "platform/Bytes.h"

namespace sfx::pack {
namespace {

constexpr int kMinWidth = 8;  // the program refuses narrower pictures

}  // namespace

bool parsePictureMode(const std::string& text, PictureMode* mode) {
  std::string t;
  for (char c : text) t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (t == "13h") *mode = PictureMode::k13h;
  else if (t == "0dh" || t == "dh") *mode = PictureMode::k0Dh;
  else if (t == "12h") *mode = PictureMode::k12h;
  else if (t == "101h") *mode = PictureMode::k101h;
  else if (t == "raw") *mode = PictureMode::kRaw;
  else return false;
  return true;
}

const char* pictureModeName(PictureMode mode) {
  switch (mode) {
    case PictureMode::k13h: return "13h";
    case PictureMode::k0Dh: return "0Dh";
    case PictureMode::k12h: return "12h";
    case PictureMode::k101h: return "101h";
    case PictureMode::kRaw: return "raw";
  }
  return "?";
}

PictureGeometry pictureGeometry(PictureMode mode) {
  switch (mode) {
    case PictureMode::k13h: return {kBlockPicture320, 320, 200, 8};
    case PictureMode::k0Dh: return {kBlockPicture320, 320, 200, 4};
    case PictureMode::k12h: return {kBlockPicture640, 640, 480, 4};
    case PictureMode::k101h: return {kBlockPicture640, 640, 480, 8};
    case PictureMode::kRaw: return {kBlockRawPicture, 320, 200, 8};
  }
  return {kBlockPicture320, 320, 200, 8};
}

void packPlanarRow(const uint8_t* indices, int width, uint8_t* out) {
  for (int group = 0; group < width / 8; ++group) {
    uint8_t planes[4] = {0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
      const uint8_t colour = indices[group * 8 + i];
      for (int plane = 0; plane < 4; ++plane) {
        if (colour & (1 << plane)) planes[plane] |= static_cast<uint8_t>(0x80 >> i);
      }
    }
    std::copy(planes, planes + 4, out + group * 4);
  }
}

std::vector<uint8_t> pictureData(PictureMode mode, int width, int height,
                                 const std::vector<DacColour>& palette,
                                 const std::vector<uint8_t>& indices) {
  const PictureGeometry g = pictureGeometry(mode);
  std::vector<uint8_t> out;
  if (mode != PictureMode::kRaw) {
    out.resize(5);
    storeLe16(&out[0], static_cast<uint16_t>(width));
    storeLe16(&out[2], static_cast<uint16_t>(height));
    out[4] = static_cast<uint8_t>(g.bitsPerPixel);
  }
  const size_t entries = size_t{1} << g.bitsPerPixel;
  for (size_t i = 0; i < entries; ++i) {
    const DacColour c = i < palette.size() ? palette[i] : DacColour{0, 0, 0};
    out.insert(out.end(), c.begin(), c.end());
  }
  if (g.bitsPerPixel == 8) {
    out.insert(out.end(), indices.begin(), indices.begin() + static_cast<long>(width) * height);
  } else {
    std::vector<uint8_t> row(static_cast<size_t>(width) / 2);
    for (int y = 0; y < height; ++y) {
      packPlanarRow(&indices[static_cast<size_t>(y) * width], width, row.data());
      out.insert(out.end(), row.begin(), row.end());
    }
  }
  return out;
}

PictureComment pictureFromImage(const RgbImage& image, PictureMode mode) {
  const PictureGeometry g = pictureGeometry(mode);
  const GammaImage scaled = toGamma(scaleToFit(toLinear(image), g.screenWidth, g.screenHeight));

  // The stored size: the raw form always holds the whole screen; the others
  // hold the picture, widened to what the program can draw.
  int width = scaled.width, height = scaled.height;
  if (mode == PictureMode::kRaw) {
    width = g.screenWidth, height = g.screenHeight;
  } else {
    width = std::max(width, kMinWidth);
    if (g.bitsPerPixel == 4) width = (width + 7) / 8 * 8;
  }
  const bool coversScreen = scaled.width == g.screenWidth && scaled.height == g.screenHeight;
  const Quantized quantized = quantize(scaled, 1 << g.bitsPerPixel, !coversScreen);
  const std::vector<DacColour>& palette = quantized.palette;
  const std::vector<uint8_t>& picture = quantized.indices;

  // Place the picture at the top left of the stored canvas; the rest is
  // entry 0, which is black whenever there is any rest.
  std::vector<uint8_t> indices(static_cast<size_t>(width) * height, 0);
  for (int y = 0; y < scaled.height; ++y) {
    std::copy_n(&picture[static_cast<size_t>(y) * scaled.width], scaled.width,
                &indices[static_cast<size_t>(y) * width]);
  }
  PictureComment comment;
  comment.blockType = g.blockType;
  comment.width = width;
  comment.height = height;
  comment.data = pictureData(mode, width, height, palette, indices);
  return comment;
}

PictureComment makePictureComment(const std::string& pngPath, PictureMode mode) {
  return pictureFromImage(loadPng(pngPath), mode);
}

}  // namespace sfx::pack
