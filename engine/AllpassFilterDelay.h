#pragma once

#include "InterpolatedDelay.h"

namespace morvane
{
/** Schroeder allpass on an interpolated line: w = x + g v is stored, v - g w comes out.
    The line's output gain is not applied. */
class AllpassFilterDelay : public InterpolatedDelay
{
public:
    using InterpolatedDelay::process;

    float process (float input) override;

    float coefficient = 0.0f;
};
} // namespace morvane
