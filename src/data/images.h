// The 3D effects' images, converted from art/images at build time.
#pragma once

#include <cstdint>

#include "display/display.h"

namespace korvand {

constexpr uint16_t WIDE_IMAGE_BYTES = 16 * 64 + SPRITE_PAD;
constexpr uint16_t NARROW_IMAGE_BYTES = 16 * 32 + SPRITE_PAD;

extern const uint8_t craft_image[WIDE_IMAGE_BYTES];    // the landscape's flying craft
extern const uint8_t panel_image_a[WIDE_IMAGE_BYTES];  // the panel's figure A
extern const uint8_t panel_image_b[WIDE_IMAGE_BYTES];  // the panel's figure B
extern const uint8_t orbit_image[NARROW_IMAGE_BYTES];  // one orbiting figure

// The panel's texture: 32 columns by 16 rows.
extern const uint8_t panel_texture[32 * 16];

// The orbit's lettering as run/skip pairs: rows 16..27 of 80x50, or rows 8..13
// of 80x25 with every second row.
constexpr uint16_t SPAN_PICTURE_TALL_SPANS = 65;
constexpr uint16_t SPAN_PICTURE_SHORT_SPANS = 33;
extern const uint8_t span_picture_tall[2 * SPAN_PICTURE_TALL_SPANS];
extern const uint8_t span_picture_short[2 * SPAN_PICTURE_SHORT_SPANS];

}  // namespace korvand
