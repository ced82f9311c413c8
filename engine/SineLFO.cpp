#include "SineLFO.h"

namespace morvane
{
float SineLFO::process() { return next(); }
} // namespace morvane
