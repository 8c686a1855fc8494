#include "display/display.h"
#include "platform/pc.h"

namespace korvand {

void video_bios(uint16_t ax) { pc::bios_video(ax, 0); }

void set_screen_layout(uint8_t) {}

}  // namespace korvand
