// The PC speaker's tone as samples: a square wave of the given frequency,
// as long as the tone.
#pragma once
#include <cstdint>
#include <vector>

namespace vga {

// seconds of a square wave at hertz, sample_rate samples a second, between
// +amplitude and -amplitude, starting high; a frequency of 0 or less is
// silence of the same length.
std::vector<int16_t> SquareWave(int hertz, double seconds, int sample_rate, int16_t amplitude);

}  // namespace vga
