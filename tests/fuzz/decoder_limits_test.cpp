// Limits of the input decoder that a fuzzer's short inputs cannot reach: a sequence that never
// ends while its bytes keep coming.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "console/input_decoder.h"

namespace {

struct Endless {
    const char* name;
    const char* start;
    bool capturing;
};

// A sequence that never ends must not keep every byte (memory without bound) nor be scanned
// again at each read (time growing with the square), and keys typed after it must be seen
// without waiting for the bytes to stop.
TEST(DecoderLimits, AnEndlessSequenceIsGivenUpOn) {
    const Endless cases[] = {
        {"csi parameters", "\x1b[", false},     {"mouse report", "\x1b[<", false},
        {"csi while capturing", "\x1b[", true}, {"osc while capturing", "\x1b]", true},
        {"dcs while capturing", "\x1bP", true},
    };
    const std::string chunk(64, '1');
    for (const Endless& c : cases) {
        SCOPED_TRACE(c.name);
        platform::InputDecoder d;
        if (c.capturing) {
            d.start_capture();
        }
        std::deque<INPUT_RECORD> out;
        d.feed(c.start, std::char_traits<char>::length(c.start), 0, &out);
        for (int i = 0; i < 4096; ++i) {  // 256 kB, all within the escape wait
            d.feed(chunk.data(), chunk.size(), 0, &out);
        }
        EXPECT_EQ(d.wait_left(0), -1) << "still waiting for the sequence to end";
    }
}

}  // namespace
