#pragma once

namespace morvane { class PluginState; }

// Appends the ten presets compiled into the program to the state's built-in list,
// in the order the preset menu shows them. The texts are not parsed here.
void addBuiltInPresets (morvane::PluginState& state);
