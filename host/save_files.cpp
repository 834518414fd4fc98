// The save folder of a unit and its files: the game folder under
// $HOME/.config/Parvolen named after the image, the numbered save states in
// the save folder, and the battery RAM file of the game folder. Files are
// written whole beside their final name and renamed over it, and read whole
// and checked before anything changes; only regular files are read.
//
// Beside each save state "<slot>" lies its companion "<slot>.image": the
// hash of the image the state was saved from and that image's name, two
// lines of text. Games share a folder when their images share a base name,
// so a slot whose companion names another image is not loaded. A slot
// without a companion (saved by an older build) loads as before.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "console/file.h"
#include "host/glob_const.h"
#include "host/state_file.h"
#include "host/unit.h"

namespace fs = std::filesystem;

namespace {

// A save folder or save file that cannot be examined, created, read or
// written: "<what> '<path>': <reason>", with the errno value for the host.
NES::FileError file_error(int code, const std::string &what, const std::string &path) {
    return NES::FileError(what + " '" + path + "': " + std::strerror(code), code, path);
}

// The part of `name` after its last '/' or '\', up to the last dot in that
// part, with spaces turned into underscores.
std::string base_name(const char *name) {
    size_t length = std::strlen(name), begin = 0, end = length;
    bool dot_seen = false;
    for (size_t i = length; i-- > 0;) {
        if (name[i] == '/' || name[i] == '\\') {
            begin = i + 1;
            break;
        }
        if (name[i] == '.' && !dot_seen) {
            end = i;
            dot_seen = true;
        }
    }
    std::string base(name + begin, end - begin);
    for (char &c : base)
        if (c == ' ') c = '_';
    // An image named "..." would give "..": the game folder would be the
    // parent of Parvolen. Its dots become underscores, as spaces do.
    if (base == "..") base = "__";
    return base;
}

// Whether the file system has an entry of that name, of any type.
bool entry_exists(const std::string &path) {
    std::error_code ec;
    fs::file_status status = fs::symlink_status(path, ec);
    if (status.type() == fs::file_type::not_found) return false;
    if (ec) throw file_error(ec.value(), "cannot examine", path);
    return true;
}

// Creates one folder level; the parent must exist. True if it was created.
bool make_folder(const std::string &path) {
    std::error_code ec;
    bool created = fs::create_directory(path, ec);
    if (ec) throw file_error(ec.value(), "cannot create the save folder", path);
    return created;
}

// The companion of a save-state file.
std::string origin_path(const std::string &state_path) { return state_path + ".image"; }

// Its first line: what identifies the image.
std::string hash_line(const std::string &origin) { return origin.substr(0, origin.find('\n')); }

// Its second line: the image's name, for messages.
std::string origin_name(const std::string &origin) {
    size_t begin = origin.find('\n');
    if (begin == std::string::npos) return "an unnamed image";
    std::string name = origin.substr(begin + 1);
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return "'" + name + "'";
}

// A companion larger than this is no companion of ours.
constexpr size_t ORIGIN_LIMIT = 8192;

// Collects what `writer` writes to a stream; it must be exactly `size` bytes.
std::vector<uint8_t> capture(long size, const std::function<void(FILE *)> &writer) {
    char *buffer = nullptr;
    size_t length = 0;
    FILE *stream = open_memstream(&buffer, &length);
    if (stream == nullptr) throw std::bad_alloc();
    try {
        writer(stream);
    } catch (...) {
        fclose(stream);
        free(buffer);
        throw;
    }
    fclose(stream);
    std::vector<uint8_t> bytes(buffer, buffer + length);
    free(buffer);
    if (long(bytes.size()) != size)
        throw std::logic_error("wrote " + std::to_string(bytes.size()) + " bytes instead of " +
                               std::to_string(size));
    return bytes;
}

// Writes `bytes` to a new file beside `path` and renames it over `path`, so
// that the old file stays whole until the new one is complete.
void replace_file(const std::string &path, const std::vector<uint8_t> &bytes, const char *what) {
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; attempt++) {
        temp = path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw file_error(errno, std::string("cannot write ") + what, path);
    FILE *file = fdopen(fd, "wb");
    if (file == nullptr) {
        int error = errno;
        close(fd);
        unlink(temp.c_str());
        throw file_error(error, std::string("cannot write ") + what, path);
    }
    size_t written = fwrite(bytes.data(), 1, bytes.size(), file);
    int error = written == bytes.size() && fflush(file) == 0 ? 0 : (errno ? errno : EIO);
    if (error == 0 && fsync(fd) != 0) error = errno;
    if (fclose(file) != 0 && error == 0) error = errno;
    if (error == 0 && rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        unlink(temp.c_str());
        throw file_error(error, std::string("cannot write ") + what, path);
    }
}

// Reads a whole save-state file, refusing one of the wrong size.
std::vector<uint8_t> read_state_file(const std::string &path) {
    std::vector<uint8_t> bytes = NES::read_regular_file(path, "save state", size_t(STATE_SIZE));
    size_t length = bytes.size();
    if (long(length) != STATE_SIZE) {
        std::string size = long(length) > STATE_SIZE ? "more than " + std::to_string(STATE_SIZE)
                                                     : std::to_string(length);
        throw std::invalid_argument("not a save state: " + path + " is " + size +
                                    " bytes long, a save state is " + std::to_string(STATE_SIZE));
    }
    return bytes;
}

} // namespace

void NESUnit::detectOS(const char *name) {
    std::string base = base_name(name);
    const char *home = getenv("HOME");
    if (home == nullptr)
        throw NES::FileError("HOME is not set, so there is no save folder $HOME/.config/Parvolen",
                             0, "");
    std::string folder = std::string(home) + "/.config";
    // Already '/' from the start: written only if it is not, since other
    // units' run threads read it while this one is being built.
    if (sep != '/') sep = '/';
    NES::log_printf(&log, "LINUX, %s", folder.c_str());
    folder += sep;
    folder += "Parvolen";
    if (!entry_exists(folder) && make_folder(folder)) created_folders.push_back(folder);
    folder += sep;
    folder += base;
    NES::log_line(&log, folder);
    if (entry_exists(folder))
        NES::log_line(&log, "Folder already exists. Checking for save...");
    else if (make_folder(folder))
        created_folders.push_back(folder);
    flush_log();
    {
        std::lock_guard<std::mutex> lock(config_dir_mutex);
        config_dir = folder;
    }
    save_dir = folder;
    game_dir = folder;
}

void NESUnit::remove_created_folders() noexcept {
    // rmdir removes a folder only while it is empty.
    for (auto folder = created_folders.rbegin(); folder != created_folders.rend(); ++folder)
        rmdir(folder->c_str());
    created_folders.clear();
    save_dir.clear();
    game_dir.clear();
}

bool NESUnit::setSaveDir(const std::string &folder) {
    // No file system entry has a name with a null character; the C string
    // of such a name would name another (existing) folder.
    if (folder.find('\0') != std::string::npos) return false;
    std::error_code ec;
    if (fs::symlink_status(folder, ec).type() == fs::file_type::not_found || ec) return false;
    save_dir = folder;
    return true;
}

void NESUnit::require_save_dir(const char *what) const {
    if (save_dir.empty())
        throw std::runtime_error(
            std::string(what) +
            ": this unit has no save folder (it was built without a cartridge file); "
            "choose one with setSaveDir");
}

std::string NESUnit::state_path(int slot) const { return save_dir + sep + std::to_string(slot); }

// The companion's text for this unit's image.
std::string NESUnit::origin_text() {
    char hash[32];
    std::snprintf(hash, sizeof hash, "%016llx", (unsigned long long)cartridge_hash());
    return std::string("image ") + hash + "\n" + image_name + "\n";
}

// The old companion goes first: a state whose companion could not be written
// then loads as an older slot does, never as another image's.
void NESUnit::save(int slot) {
    require_slot_access("saveState");
    std::vector<uint8_t> state =
        capture(STATE_SIZE, [this](FILE *f) { state_file::write(f, *cpu, ppu, apu); });
    const std::string path = state_path(slot), origin = origin_text();
    if (unlink(origin_path(path).c_str()) != 0 && errno != ENOENT)
        throw file_error(errno, "cannot replace the image record of save state", path);
    replace_file(path, state, "save state");
    replace_file(origin_path(path), std::vector<uint8_t>(origin.begin(), origin.end()),
                 "image record of save state");
}

void NESUnit::require_slot_access(const char *what) const {
    require_not_stepped(what);
    require_save_dir(what);
}

NESUnit::SlotFiles NESUnit::read_slot(const std::string &path) {
    SlotFiles files;
    files.path = path;
    files.exists = entry_exists(path);
    if (!files.exists) return files;
    files.state = read_state_file(path);
    const std::string origin = origin_path(path);
    files.has_origin = entry_exists(origin);
    if (files.has_origin) {
        std::vector<uint8_t> text =
            NES::read_regular_file(origin, "image record of save state", ORIGIN_LIMIT);
        files.origin.assign(text.begin(), text.end());
    }
    return files;
}

std::string NESUnit::take_slot_warning() {
    std::string warning;
    warning.swap(slot_warning);
    return warning;
}

bool NESUnit::load(int slot) {
    require_slot_access("loadState");
    return load_slot(read_slot(state_path(slot)), slot);
}

// The whole file is read and checked before anything changes; the boards'
// deserialize keeps bank numbers inside the cartridge's data.
bool NESUnit::load_slot(const SlotFiles &files, int slot) {
    require_slot_access("loadState");
    if (!files.exists) return false;
    const std::string &path = files.path;
    const std::string ours = origin_text();
    if (files.has_origin && hash_line(files.origin) != hash_line(ours)) {
        slot_warning = "loadState: slot " + std::to_string(slot) + " (" + path +
                       ") was saved from image " + origin_name(files.origin) +
                       ", not from this unit's image " + origin_name(ours) + "; not loaded";
        return false;
    }
    std::vector<uint8_t> state = files.state;
    int64_t pc = 0;
    for (int i = 7; i >= 0; i--)
        pc = int64_t(uint64_t(pc) << 8 | state[5 + i]);
    if (pc < 0 || pc > 0xFFFF)
        throw std::invalid_argument("not a save state: " + path + " holds PC " +
                                    std::to_string(pc) + ", outside 0-65535");
    FILE *stream = fmemopen(state.data(), state.size(), "rb");
    if (stream == nullptr) throw std::bad_alloc();
    bool loaded = state_file::read(stream, *cpu, ppu, apu);
    windows_unverified = true; // the bank windows came with the memory arrays
    fclose(stream);
    if (!loaded) throw std::invalid_argument("not a save state: " + path);
    return true;
}

// The battery RAM file of this unit's own game folder.
void NESUnit::write_battery_ram() {
    if (game_dir.empty()) return; // the blank cartridge has no battery
    std::vector<uint8_t> ram =
        capture(long(cpu->battery_size()), [this](FILE *f) { cpu->save_ram(f); });
    replace_file(game_dir + sep + "ram", ram, "battery RAM file");
}
