/*
 * Holds the single definitions of the variables the header declares extern.
 */
#include "host/glob_const.h"

std::string config_dir;
std::mutex config_dir_mutex;
char sep = '/';
