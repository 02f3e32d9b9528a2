#include "host/vga/square_wave.h"

#include <cmath>

namespace vga {

std::vector<int16_t> SquareWave(int hertz, double seconds, int sample_rate, int16_t amplitude) {
  if (!(seconds > 0) || sample_rate <= 0) return {};
  size_t count = static_cast<size_t>(std::llround(seconds * sample_rate));
  std::vector<int16_t> samples(count, 0);
  if (hertz <= 0) return samples;
  const int64_t rate = sample_rate;
  for (size_t i = 0; i < count; ++i) {
    // Where sample i falls in its period, counted in exact fractions.
    int64_t phase = (static_cast<int64_t>(i) * hertz) % rate;
    samples[i] = 2 * phase < rate ? amplitude : static_cast<int16_t>(-amplitude);
  }
  return samples;
}

}  // namespace vga
