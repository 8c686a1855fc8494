/*
 * Prepares the text screen for a render mode: BIOS calls first, then a fill of character and
 * attribute cells, then a reset of the state that mode starts from. The fill follows the mode set
 * because mode 3 clears the screen.
 */
#include "display/display.h"
#include "fx3d/fx3d.h"
#include "platform/pc.h"
#include "shell/shell.h"
#include "text_fx/text_fx.h"
#include "timing/timing.h"

namespace korvand {

// With BX 0, function 1003h turns blinking off, so attribute bit 7 gives a bright background.
void video_bios(uint16_t ax) { pc::bios_video(ax, 0); }

void set_screen_layout(uint8_t id) {
    pc::far_ptr screen = screen_start();
    switch (id) {
        case MODE_PICTURE:
            video_bios(0x0003);
            fill_words(screen, 0x0720, 2000);
            break;
        case MODE_WORDS:
            video_bios(0x0003);
            video_bios(0x1003);
            fill_words(screen, 0x00DF, 2000);
            mode_start_tick = tick_count;
            break;
        case MODE_PANEL:
        case MODE_LANDSCAPE:
        case MODE_ORBIT: {
            uint16_t count = 2000;
            if (tall_mode == 1) {
                video_bios(0x1112);  // the 8x8 font gives 50 rows without a mode set
                count = 4000;
            } else {
                video_bios(0x0003);
            }
            // Attribute 0 hides the B0h characters until present_canvas, which writes attributes
            // only, colours them.
            fill_words(screen, 0x00B0, count);
            video_bios(0x1003);
            sprite_a_on = 0;
            scene_flags = 0;
            if (id != MODE_PANEL) caption_clear();
            break;
        }
        case MODE_SCROLLER:
            // Only the band rows: the picture below it stays, in the mode it was drawn in.
            fill_words(screen, 0x00DF, BAND_SIZE);
            video_bios(0x1003);
            scroll_clear();
            scroll_pos = 0;
            scroll_text_pos = 0;
            break;
        default:
            break;
    }
}

}  // namespace korvand
