// Reading the files the console is given (images, save states, the battery
// RAM file) without ever blocking on one that is no file of data: a FIFO,
// a device, a socket or a folder is refused by what it is before it is
// opened, and looked at again once it is open (the name may have been
// replaced in between). Files whose size the file system does not know
// (those of /proc have size 0) are read to their end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace NES {

// Why `mode` (from stat) is no regular file, as "is a FIFO", "is a
// directory"...; empty for a regular file.
std::string not_regular(unsigned mode);

// The whole file at `path`, at most `limit` bytes (a longer file gives
// limit + 1 bytes, so that the caller can tell). FileError
// "cannot open <what> '<path>': <reason>" for a missing or unreadable file
// and for one that is no regular file ("is a FIFO": errno 0; a folder:
// EISDIR), "cannot read <what> '<path>': <reason>" when reading fails.
std::vector<uint8_t> read_regular_file(const std::string &path, const char *what,
                                       size_t limit = SIZE_MAX - 1);

// The regular file at `path` opened for reading as a stream, or null with
// `why` set ("is a FIFO", or the system's reason); never blocks on opening.
FILE *open_regular_file(const std::string &path, std::string &why);

} // namespace NES
