// Until the pictures are drawn: nine one-byte streams (a black foreground code).
#include "data/pictures.h"

namespace korvand {

const uint8_t crunched_streams[9] = {};
const portrait_entry portrait_table[3] = {
    {crunched_streams + 0, 1, 2410}, {crunched_streams + 1, 1, 2770}, {crunched_streams + 2, 1, 2640}};
const picture_entry picture_table[6] = {{crunched_streams + 3, 1}, {crunched_streams + 4, 1},
                                        {crunched_streams + 5, 1}, {crunched_streams + 6, 1},
                                        {crunched_streams + 7, 1}, {crunched_streams + 8, 1}};

}  // namespace korvand
