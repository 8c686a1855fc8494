/*
 * Paints a text screen as solid blocks, each cell in the background colour that its attribute's
 * high nibble picks from PALETTE.
 */
#include "host/render.h"

namespace host {

const uint32_t PALETTE[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                              0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                              0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// Placeholder until the font-backed renderer lands: cells as solid backgrounds.
void render_screen(const emu::Screen& screen, uint32_t* pixels) {
    int cell_h = SCREEN_HEIGHT / screen.rows;
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            uint8_t a = screen.attr(x / 9, y / cell_h);
            // Attribute 0x1F gives index 1 and so 0xFF0000AA, an opaque blue.
            pixels[y * SCREEN_WIDTH + x] = 0xFF000000u | PALETTE[(a >> 4) & 0xF];
        }
}

}  // namespace host
