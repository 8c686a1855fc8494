#include "fx3d/fx3d.h"
#include "shell/shell.h"

namespace korvand {

int8_t sine_table[256];
uint16_t next_random() { return 0; }
void build_heightmap() {}
void build_depth_tables() {}

void precompute() {
    print("\n\ra millisecond please");
    build_heightmap();
    build_depth_tables();
}

}  // namespace korvand
