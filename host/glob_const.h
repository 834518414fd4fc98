// Process-wide save locations: the game folder of the most recently
// constructed unit and the path separator.
#pragma once

#include <mutex>
#include <string>

extern std::string config_dir;
// Held while config_dir is written or read: units may be built on several
// host threads at once.
extern std::mutex config_dir_mutex;
extern char sep;
