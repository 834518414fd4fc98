#include "console/file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/rom.h"

namespace NES {

namespace {

std::string quoted(const std::string &path) { return "'" + path + "'"; }

// Opens `path` for reading only if it names a regular file: refused by its
// type before the open (a FIFO would block the open itself), opened without
// waiting, and checked again on the open descriptor. -1 with `why` and
// `code` set otherwise.
int open_regular(const std::string &path, std::string &why, int &code) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        code = errno;
        why = std::strerror(code);
        return -1;
    }
    why = not_regular(info.st_mode);
    if (!why.empty()) {
        code = S_ISDIR(info.st_mode) ? EISDIR : 0;
        return -1;
    }
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        code = errno;
        why = std::strerror(code);
        return -1;
    }
    if (fstat(fd, &info) != 0 || !(why = not_regular(info.st_mode)).empty()) {
        if (why.empty()) {
            code = errno;
            why = std::strerror(code);
        } else {
            code = S_ISDIR(info.st_mode) ? EISDIR : 0;
        }
        close(fd);
        return -1;
    }
    // A regular file never waits; reads are the ordinary blocking ones.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

} // namespace

std::string not_regular(unsigned mode) {
    if (S_ISREG(mode)) return "";
    if (S_ISDIR(mode)) return "is a directory";
    if (S_ISFIFO(mode)) return "is a FIFO";
    if (S_ISCHR(mode)) return "is a character device";
    if (S_ISBLK(mode)) return "is a block device";
    if (S_ISSOCK(mode)) return "is a socket";
    return "is not a regular file";
}

std::vector<uint8_t> read_regular_file(const std::string &path, const char *what, size_t limit) {
    std::string why;
    int code = 0;
    int fd = open_regular(path, why, code);
    if (fd < 0)
        throw FileError(std::string("cannot open ") + what + " " + quoted(path) + ": " + why, code,
                        path);
    std::vector<uint8_t> bytes;
    struct stat info;
    if (fstat(fd, &info) == 0 && info.st_size > 0 && uint64_t(info.st_size) <= limit)
        bytes.reserve(size_t(info.st_size) + 1);
    // To the end of the file, whatever size it claims.
    uint8_t chunk[65536];
    while (bytes.size() <= limit) {
        size_t want = std::min(sizeof chunk, limit + 1 - bytes.size());
        ssize_t got = read(fd, chunk, want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            code = errno;
            close(fd);
            throw FileError(std::string("cannot read ") + what + " " + quoted(path) + ": " +
                                std::strerror(code),
                            code, path);
        }
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    close(fd);
    return bytes;
}

FILE *open_regular_file(const std::string &path, std::string &why) {
    int code = 0;
    int fd = open_regular(path, why, code);
    if (fd < 0) return nullptr;
    FILE *file = fdopen(fd, "rb");
    if (file == nullptr) {
        why = std::strerror(errno);
        close(fd);
    }
    return file;
}

} // namespace NES
