/*
 * One allpass step per sample: the line is read before the new value is written into it.
 */
#include "AllpassFilterDelay.h"

namespace morvane
{
float AllpassFilterDelay::process (float input)
{
    const float v = readInterpolated();
    const float w = input + coefficient * v;
    writeAndAdvance (w);
    return v - coefficient * w;
}
} // namespace morvane
