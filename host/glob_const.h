// Process-wide save locations: the game folder of the most recently
// constructed unit and the path separator.
#pragma once

#include <string>

extern std::string config_dir;
extern char sep;
