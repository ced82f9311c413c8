#include "SarrowDefaultLookAndFeel.h"

namespace morvane
{
SarrowDefaultLookAndFeel::SarrowDefaultLookAndFeel() = default;
SarrowDefaultLookAndFeel::~SarrowDefaultLookAndFeel() = default;
} // namespace morvane
