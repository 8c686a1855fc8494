// The text adapters, their memory and the BIOS video service.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "emu/machine.h"
#include "emu_events.h"
#include "platform/pc.h"

using emu::Machine;
using emu::nanos;

namespace {

constexpr uint32_t VGA = 0xB8000;

// A row is 160 bytes, 80 cells of a character byte and an attribute byte. The result has the
// attribute on top: 1E20h is a space with attribute 1Eh.
uint16_t cell(const Machine& m, int col, int row) {
    uint32_t a = VGA + row * 160 + col * 2;
    return static_cast<uint16_t>(m.read8(a) | m.read8(a + 1) << 8);
}

std::string row_text(const Machine& m, int row, int length) {
    std::string s;
    for (int col = 0; col < length; ++col) s += static_cast<char>(m.read8(VGA + row * 160 + col * 2));
    return s;
}

// Fills all 32 KiB, far more than the 4000 bytes of an 80x25 screen, with a marker value, so a
// test can tell what a BIOS call cleared and what it left alone.
void fill_vga(Machine& m, uint8_t value) {
    for (uint32_t a = VGA; a < VGA + 0x8000; ++a) m.write8(a, value);
}

// The length is passed along, so control bytes in the text reach DOS like any others.
void print(const std::string& s) { pc::dos_write(s.data(), static_cast<uint16_t>(s.size())); }

}  // namespace

TEST(Retrace, FramesComeAt70HzFromPowerOn) {
    EXPECT_EQ(emu::retrace_time(1) / 1000, 14268u);
    // Frame times must come from the frame number. A period rounded to whole nanoseconds and added
    // up 70086 times would miss this mark by up to 70 µs.
    EXPECT_EQ(emu::retrace_time(70086) / 1000, 1'000'000'000u) << "70086 frames in 1000 s";
}

TEST(Retrace, StatusBitThreeOnlyDuringRetrace) {
    // Each case moves the clock to a time (a key read waits for it), then
    // reads 3DAh once.
    struct Case {
        nanos at;
        // 08h is the retrace bit, and bit 0 is set along with it. The retrace lasts 64 µs, so 62
        // µs after its start is inside and 70 µs is outside.
        uint8_t status;
    } cases[] = {
        {10'000'000, 0x00},                               // before frame 1
        {emu::retrace_time(1) + 1'000, 0x09},             // just inside retrace 1
        {emu::retrace_time(1) + 62'000, 0x09},            // near its end
        {emu::retrace_time(1) + 70'000, 0x00},            // the display again
        {emu::retrace_time(5) + 10'000, 0x09},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        // A new machine for each case, so that its single read is never the second poll in a row,
        // which would skip ahead to the retrace.
        Machine m;
        uint8_t status = 0;
        m.run([&] {
            m.keyboard().push('k', c.at - 1'000);  // the port read takes 1 µs
            pc::dos_read_key();
            status = pc::in(0x3DA);
            return 0;
        });
        EXPECT_EQ(status, c.status) << m.now();
    }
}

TEST(Retrace, RepeatedPollOutsideRetraceSkipsToIt) {
    Machine m;
    uint8_t first = 0, second = 0;
    nanos second_at = 0;
    m.run([&] {
        first = pc::in(0x3DA);
        // The same poll repeated with nothing in between counts as waiting: the clock jumps to the
        // retrace and the read already sees bit 3. No extra microsecond is added, so the time is
        // exactly that of retrace 1.
        second = pc::in(0x3DA);
        second_at = m.now();
        return 0;
    });
    EXPECT_EQ(first & 8, 0);
    EXPECT_EQ(second & 8, 8);
    EXPECT_EQ(second_at, emu::retrace_time(1));
    EXPECT_EQ(m.frames(), 1u);
}

TEST(Retrace, OtherWorkBetweenPollsIsNoWait) {
    Machine m;
    uint8_t status = 0;
    m.run([&] {
        pc::in(0x3DA);
        // The memory write breaks the run of polls, so the second one costs its usual microsecond
        // and still finds the display on.
        pc::poke(0xB800, 0, 'x');
        status = pc::in(0x3DA);
        return 0;
    });
    EXPECT_EQ(status & 8, 0);
    EXPECT_LT(m.now(), 10'000u);
}

TEST(Retrace, WaitingForTheEndOfARetraceEnds) {
    Machine m;
    int polls = 0;
    nanos end = 0;
    m.run([&] {
        // The second poll jumps to the very start of retrace 1, which gives the next loop its
        // known starting point.
        while ((pc::in(0x3DA) & 8) == 0) {
        }
        while ((pc::in(0x3DA) & 8) != 0 && polls < 1000) ++polls;
        end = m.now();
        while ((pc::in(0x3DA) & 8) == 0) {
        }
        return 0;
    });
    EXPECT_GE(end, emu::retrace_time(1) + emu::RETRACE_LENGTH);
    EXPECT_LT(end, emu::retrace_time(2));
    // Polls complete at 1, 2, ... 63 µs into the retrace with bit 3 still set; the one at 64 µs
    // finds it clear and is not counted. The limit of 1000 in the loop turns a bit that never
    // clears into a failure instead of a hang.
    EXPECT_EQ(polls, 63) << "1 µs a poll through the rest of the 64 µs of retrace";
    EXPECT_EQ(m.frames(), 2u);
}

TEST(Memory, UnmappedPlacesReadFFAndIgnoreWrites) {
    Machine m;
    for (uint32_t a : {0xA0000u, 0xAFFFFu, 0xC0000u, 0xC8000u, 0xE0000u, 0xF0000u, 0xFFFFFu}) {
        SCOPED_TRACE(a);
        m.write8(a, 0x12);
        EXPECT_EQ(m.read8(a), 0xFF);
    }
    // Through the PC API: B800h's 32 KiB end at B800:7FFF.
    uint8_t inside = 0, outside = 0;
    m.run([&] {
        pc::poke(0xB800, 0x7FFF, 0x5A);
        // B800:8000 is linear address C0000h, the first byte past the adapter's memory, so this
        // write is lost and the read gives FFh.
        pc::poke(0xB800, 0x8000, 0x5A);
        inside = pc::peek(0xB800, 0x7FFF);
        outside = pc::peek(0xB800, 0x8000);
        return 0;
    });
    EXPECT_EQ(inside, 0x5A);
    EXPECT_EQ(outside, 0xFF);
}

TEST(Memory, MonoAdapterMirrorsItsFourKilobytes) {
    Machine m;
    uint8_t mirrored = 0;
    m.run([&] {
        pc::poke(0xB000, 0x0010, 0x41);
        // Only the low 12 bits of the offset count: 1010h reads the byte at 0010h, and 7FFFh below
        // lands on 0FFFh.
        mirrored = pc::peek(0xB000, 0x1010);
        pc::poke(0xB000, 0x7FFF, 0x42);  // the last mirror
        return 0;
    });
    EXPECT_EQ(mirrored, 0x41);
    EXPECT_EQ(m.read8(0xB0FFF), 0x42);
    EXPECT_EQ(m.read8(0xB8000 + 0x10), 0x20) << "the VGA's memory is its own";
}

TEST(Memory, TheAdapterLastDrawnToIsShown) {
    Machine m;
    m.run([&] {
        // Nothing has been drawn yet. The first write to an adapter's memory takes the screen, and
        // each later write decides which adapter is shown.
        EXPECT_FALSE(m.screen_taken());
        pc::poke16(0xB000, 0, 0x7041);
        EXPECT_TRUE(m.screen_taken());
        EXPECT_EQ(m.screen().segment, 0xB000);
        EXPECT_EQ(m.screen().ch(0, 0), 0x41);
        EXPECT_EQ(m.screen().attr(0, 0), 0x70);
        // Offset 2 is the character byte of column 1 in row 0.
        pc::poke(0xB800, 2, 'v');
        EXPECT_EQ(m.screen().segment, 0xB800);
        EXPECT_EQ(m.screen().ch(1, 0), 'v');
        pc::peek(0xB000, 0);
        EXPECT_EQ(m.screen().segment, 0xB800) << "reading draws nothing";
        return 0;
    });
}

TEST(Memory, AccessCostScalesWithSpeed) {
    // A port access is an ISA bus cycle whatever the speed; memory and shared
    // reads cost in proportion to the speed setting.
    nanos port_cost[2], memory_cost[2], shared_cost[2];
    // The setting multiplies the cost: 100 is the slower machine, where each memory access takes a
    // hundred times as long.
    const double speeds[2] = {1.0, 100.0};
    static pc::irq_shared<uint16_t> value;
    for (int i = 0; i < 2; ++i) {
        Machine m(emu::Config{speeds[i], false});
        m.run([&] {
            nanos t = m.now();
            for (int k = 0; k < 100; ++k) pc::out(0x80, 0);
            port_cost[i] = m.now() - t;
            t = m.now();
            for (int k = 0; k < 100; ++k) pc::poke(0xB800, static_cast<uint16_t>(k), 0);
            memory_cost[i] = m.now() - t;
            t = m.now();
            for (int k = 0; k < 100; ++k) {
                value = static_cast<uint16_t>(k);  // a new value each read: no idle loop
                static_cast<void>(static_cast<uint16_t>(value));
            }
            shared_cost[i] = m.now() - t;
            return 0;
        });
    }
    // 100 writes of 1 µs each, the same at both settings.
    EXPECT_EQ(port_cost[0], 100'000u);
    EXPECT_EQ(port_cost[1], 100'000u);
    EXPECT_GT(memory_cost[0], 0u);
    // Equality must be exact, so the cost of an access may not be rounded differently at the two
    // speeds.
    EXPECT_EQ(memory_cost[1], 100 * memory_cost[0]);
    EXPECT_GT(shared_cost[0], 0u);
    EXPECT_EQ(shared_cost[1], 100 * shared_cost[0]);
}

TEST(Memory, BulkStoresAreTheirPokesOneByOne) {
    // Each bulk store against the pokes it stands for, on a slow PC so that
    // timer interrupts and retraces fall inside it: the same bytes, the same
    // events at the same times, the same clock after it.
    static const uint8_t source[7] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    struct Case {
        const char* name;
        // The lambdas copy their parameters, because they are called long after fill and copy have
        // returned. The source array is static and needs no copy.
        std::function<void()> bulk, pokes;
    };
    auto fill = [](uint16_t segment, uint16_t offset, uint16_t value, uint16_t count) {
        return Case{"fill16", [=] { pc::fill16(segment, offset, value, count); },
                    [=] {
                        for (uint16_t i = 0; i < count; ++i)
                            pc::poke16(segment, static_cast<uint16_t>(offset + 2 * i), value);
                    }};
    };
    // Each repeat starts 14 bytes on, the span of seven cells, so seven source bytes at a stride
    // of two fill every attribute without a gap: 600 repeats write 4200 bytes.
    auto copy = [](uint16_t segment, uint16_t offset, uint16_t count, uint16_t repeat) {
        return Case{"copy_stride2",
                    [=] {
                        for (uint16_t r = 0; r < repeat; ++r)
                            pc::copy_stride2(segment, static_cast<uint16_t>(offset + 14 * r), source, count);
                    },
                    [=] {
                        for (uint16_t r = 0; r < repeat; ++r)
                            for (uint16_t i = 0; i < count; ++i)
                                pc::poke(segment, static_cast<uint16_t>(offset + 14 * r + 2 * i), source[i]);
                    }};
    };
    // Offsets are 16 bits wide: from FFFEh the second word goes to 0000h of the same segment, and
    // from FFFDh the bytes go to FFFDh, FFFFh and 0001h. A count of zero must write nothing and
    // also take no time, like a loop of no pokes.
    const Case cases[] = {
        fill(0xB800, 0, 0x1FB0, 4000),     // a whole 80x50 screen
        fill(0xB800, 7, 0x0720, 3),        // odd offset
        fill(0xB000, 0xFFFE, 0xABCD, 3),   // the offset wraps in its segment
        fill(0xB800, 0, 0x1234, 0),
        copy(0xB800, 1, 7, 600),           // thousands of attribute bytes
        copy(0xB800, 0xFFFD, 3, 1),        // wraps
        copy(0xB000, 1, 0, 1),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> logs[2];
        std::vector<uint8_t> memory[2];
        nanos end[2];
        // Form 0 makes the bulk call and form 1 the single pokes, each on its own new machine, so
        // both start from the same clock and memory.
        for (int form = 0; form < 2; ++form) {
            Machine m(emu::Config{1000.0, false});
            testing_support::EventLog log;
            m.add_observer(&log);
            m.run([&] {
                (form == 0 ? c.bulk : c.pokes)();
                end[form] = m.now();
                return 0;
            });
            logs[form] = log.lines;
            // Both adapters' memory is compared, B0000h to BFFFFh, so a stray write outside the
            // target also shows.
            for (uint32_t a = 0xB0000; a < 0xC0000; ++a) memory[form].push_back(m.read8(a));
        }
        EXPECT_EQ(logs[0], logs[1]);
        EXPECT_EQ(end[0], end[1]);
        EXPECT_EQ(memory[0], memory[1]);
    }
    // The first case's work is long enough to see interrupts: the check sees them.
    Machine m(emu::Config{1000.0, false});
    testing_support::EventLog log;
    m.add_observer(&log);
    m.run([&] {
        cases[0].bulk();
        return 0;
    });
    EXPECT_GT(std::count_if(log.lines.begin(), log.lines.end(),
                            [](const std::string& l) { return l.find("irq") != std::string::npos; }),
              1);
}

TEST(Memory, NearBulkStores) {
    uint8_t buffer[9];
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    // The word goes to an odd address, low byte first. The EEh bytes on both sides must survive,
    // which shows that exactly six bytes are written.
    pc::fill16(buffer + 1, 0xA1B2, 3);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 9),
              (std::vector<uint8_t>{0xEE, 0xB2, 0xA1, 0xB2, 0xA1, 0xB2, 0xA1, 0xEE, 0xEE}));
    const uint8_t from[5] = {1, 2, 3, 4, 5};
    pc::copy(buffer + 2, from, 5);
    // A length of zero must leave the first byte at EEh.
    pc::copy(buffer, from, 0);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 9),
              (std::vector<uint8_t>{0xEE, 0xB2, 1, 2, 3, 4, 5, 0xEE, 0xEE}));
}

TEST(Bios, ModeThreeClearsTheWholeTextMemory) {
    Machine m;
    fill_vga(m, 0x5A);
    m.run([&] {
        // These three calls move the rows, the blink switch and the cursor (row 10, column 20)
        // away from what mode 3 sets, so the checks below cannot pass on power-on values.
        pc::bios_video(0x1112, 0);
        pc::bios_video(0x1003, 0);
        pc::bios_video(0x0200, 0, 0, 0x0A14);
        pc::bios_video(0x0003, 0);
        return 0;
    });
    // The whole 32 KiB must be spaces with attribute 07h, not just the 25 rows on display.
    for (uint32_t a = VGA; a < VGA + 0x8000; a += 2) {
        ASSERT_EQ(m.read8(a), 0x20) << a;
        ASSERT_EQ(m.read8(a + 1), 0x07) << a;
    }
    EXPECT_EQ(m.text().rows, 25);
    EXPECT_EQ(m.text().char_height, 16);
    EXPECT_TRUE(m.text().blink);
    EXPECT_EQ(m.text().cursor_col, 0);
    EXPECT_EQ(m.text().cursor_row, 0);
    EXPECT_TRUE(m.screen_taken());
}

TEST(Bios, ModeSetWithBitSevenKeepsTheMemory) {
    Machine m;
    fill_vga(m, 0x5A);
    m.run([&] {
        // Mode 3 with bit 7 of AL set: the screen's settings are made anew, but the marker bytes
        // stay.
        pc::bios_video(0x0083, 0);
        return 0;
    });
    EXPECT_EQ(cell(m, 40, 12), 0x5A5A);
    EXPECT_EQ(m.text().rows, 25);
}

TEST(Bios, BlinkSwitch) {
    struct Case {
        uint16_t bx;
        bool blink;
    } cases[] = {{0x0000, false}, {0x0001, true}};
    for (const Case& c : cases) {
        Machine m;
        m.run([&] {
            // Blinking is switched off first, so the case that expects it on has to see a real
            // change.
            pc::bios_video(0x1003, 0x0000);
            pc::bios_video(0x1003, c.bx);
            return 0;
        });
        EXPECT_EQ(m.text().blink, c.blink);
        EXPECT_EQ(m.screen().blink, c.blink);
    }
}

TEST(Bios, EightByEightFontGivesFiftyRowsWithoutClearing) {
    Machine m;
    fill_vga(m, 0x5A);
    m.run([&] {
        pc::bios_video(0x1112, 0);
        return 0;
    });
    EXPECT_EQ(m.text().rows, 50);
    EXPECT_EQ(m.text().char_height, 8);
    // The last cell of 50 rows starts at offset 49 × 160 + 158 = 7998, and the 8000 bytes of the
    // screen end with it.
    EXPECT_EQ(cell(m, 79, 49), 0x5A5A) << "no mode set";
    emu::Screen s = m.screen();
    EXPECT_EQ(s.rows, 50);
    EXPECT_EQ(s.bytes(), 8000);
    EXPECT_EQ(s.ch(79, 49), 0x5A);
}

TEST(Bios, ScrollClearAndCursorPlacement) {
    Machine m;
    fill_vga(m, 0x5A);
    m.run([&] {
        // A line count of 0 in AL clears the whole window. BH is the attribute for the blanks, CX
        // the top left corner and DX the bottom right: 184Fh is row 24, column 79.
        pc::bios_video(0x0600, 0x1E00, 0x0000, 0x184F);  // whole screen, attribute 1Eh
        pc::bios_video(0x0200, 0x0000, 0x0000, 0x0305);  // row 3, column 5
        print("ab");
        return 0;
    });
    EXPECT_EQ(cell(m, 0, 0), 0x1E20);
    EXPECT_EQ(cell(m, 79, 24), 0x1E20);
    EXPECT_EQ(cell(m, 0, 25), 0x5A5A) << "below the 25 rows is not the screen";
    EXPECT_EQ(row_text(m, 3, 7), "     ab");
    EXPECT_EQ(cell(m, 5, 3), 0x1E61) << "teletype keeps the cell's attribute";
    EXPECT_EQ(m.text().cursor_col, 7);
}

TEST(Bios, ScrollUpMovesAWindow) {
    Machine m;
    m.run([&] {
        // Puts the row's digit in column 1, the leftmost column of the window, so each digit shows
        // where its row went.
        for (uint8_t row = 0; row < 5; ++row) pc::poke(0xB800, static_cast<uint16_t>(row * 160 + 2), '0' + row);
        pc::bios_video(0x0602, 0x4F00, 0x0101, 0x0350);  // rows 1..3, columns 1..79, two lines
        return 0;
    });
    EXPECT_EQ(cell(m, 1, 0) & 0xFF, '0');
    // Two lines up moves row 3 to row 1. Rows 2 and 3 are left empty and get blanks with attribute
    // 4Fh, while rows 0 and 4 lie outside and keep their digits.
    EXPECT_EQ(cell(m, 1, 1) & 0xFF, '3');
    EXPECT_EQ(cell(m, 1, 2), 0x4F20);
    EXPECT_EQ(cell(m, 1, 3), 0x4F20);
    EXPECT_EQ(cell(m, 1, 4) & 0xFF, '4');
    EXPECT_EQ(cell(m, 0, 1), 0x0720) << "column 0 is outside the window";
}

TEST(Console, CarriageReturnAndLineFeedActSeparately) {
    // A line feed goes down in the same column and a carriage return goes to column 0 in the same
    // row. Backspace only moves the cursor, so X replaces the c, and the bell prints nothing. That
    // last text is in two pieces because b is a hex digit and would otherwise join the escape.
    struct Case {
        const char* text;
        const char* row0;
        const char* row1;
        int col, row;
    } cases[] = {
        {"ab\ncd", "ab    ", "  cd  ", 4, 1},
        {"ab\rcd", "cd    ", "      ", 2, 0},
        {"ab\n\rcd", "ab    ", "cd    ", 2, 1},
        {"abc\bX", "abX   ", "      ", 3, 0},
        {"a\x07" "b", "ab    ", "      ", 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Machine m;
        m.run([&] {
            print(c.text);
            return 0;
        });
        EXPECT_EQ(row_text(m, 0, 6), c.row0);
        EXPECT_EQ(row_text(m, 1, 6), c.row1);
        EXPECT_EQ(m.text().cursor_col, c.col);
        EXPECT_EQ(m.text().cursor_row, c.row);
    }
}

TEST(Console, ScrollsAtTheBottomRow) {
    // Run at both heights, so that scrolling must follow the current number of rows and not a
    // fixed 25.
    for (bool tall : {false, true}) {
        SCOPED_TRACE(tall);
        Machine m;
        const int rows = tall ? 50 : 25;
        m.run([&] {
            if (tall) pc::bios_video(0x1112, 0);
            // Every line ends in a line feed, so the last one scrolls the screen once: B is now on
            // top, the last letter is in the row above the bottom (Y for 25 rows, X for 50), and
            // the bottom row is free for "end".
            for (int i = 0; i < rows; ++i) print(std::string(1, static_cast<char>('A' + i % 26)) + "\n\r");
            print("end");
            return 0;
        });
        EXPECT_EQ(row_text(m, 0, 1), "B") << "line A scrolled away";
        EXPECT_EQ(row_text(m, rows - 2, 1), std::string(1, static_cast<char>('A' + (rows - 1) % 26)));
        EXPECT_EQ(row_text(m, rows - 1, 4), "end ");
        EXPECT_EQ(m.text().cursor_row, rows - 1);
    }
}

TEST(Console, LongLinesWrapAtEightyColumns) {
    Machine m;
    m.run([&] {
        // The 80 dashes fill row 0 exactly, so x is the first character that has no room there and
        // lands in column 0 of row 1.
        print(std::string(80, '-') + "x");
        return 0;
    });
    EXPECT_EQ(row_text(m, 1, 2), "x ");
    EXPECT_EQ(m.text().cursor_col, 1);
    EXPECT_EQ(m.text().cursor_row, 1);
}

TEST(Console, BytesReachTheObserversUnchanged) {
    struct Bytes : emu::Observer {
        std::string seen;
        int clears = 0;
        // Console output may arrive in pieces of any size, so they are joined here and compared as
        // one string.
        void console(nanos, const uint8_t* b, size_t n) override { seen.append(reinterpret_cast<const char*>(b), n); }
        void console_clear(nanos) override { ++clears; }
    } bytes;
    Machine m;
    m.add_observer(&bytes);
    // Bytes above 7Fh, a percent sign, a tab and an escape: none may be translated or interpreted
    // on the way to an observer.
    const std::string text = "k\x84ynnist\x84\x84\n\r%x\t\x1b";
    m.run([&] {
        print(text);
        pc::bios_video(0x0600, 0x0700, 0x0000, 0x184F);
        pc::bios_video(0x0601, 0x0700, 0x0000, 0x184F);  // one line: no clear
        pc::bios_video(0x0003, 0);
        return 0;
    });
    EXPECT_EQ(bytes.seen, text);
    // One clear comes from the scroll with a line count of 0 and one from the mode set.
    EXPECT_EQ(bytes.clears, 2);
}
