/*
 * Wraps POSIX file descriptors for the engine's table and index files: opening and creating with
 * engine error codes, positioned reads and writes that carry on after short or interrupted
 * transfers, one-byte locks, file stamps and directory syncs after renames. OpenTableFile joins
 * these up: it finds the table's name ignoring case, opens and locks it, opens again when the name
 * has meanwhile come to mean another file, and finishes or drops an interrupted pack found by its
 * marker file. PrintableBytes and PrintableText turn raw bytes into text with \xHH escapes.
 */
#include "bde/osfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "bde/errors.h"
#include "rtl/sysutils.h"

namespace bde {

namespace {
// Reads errno, so each caller builds it right after the failing call, before anything else can
// change errno.
std::string SysText() { return std::strerror(errno); }
}  // namespace

TOsFile::~TOsFile() { Close(); }

// The source's descriptor becomes -1, so its destructor's Close leaves the descriptor now held
// here open.
TOsFile::TOsFile(TOsFile&& o) noexcept : fd_(o.fd_), writable_(o.writable_), path_(std::move(o.path_)) {
    o.fd_ = -1;
}

TOsFile& TOsFile::operator=(TOsFile&& o) noexcept {
    // Without this check, Close would shut the descriptor that is about to be taken over.
    if (this != &o) {
        Close();
        fd_ = o.fd_;
        writable_ = o.writable_;
        path_ = std::move(o.path_);
        o.fd_ = -1;
    }
    return *this;
}

void TOsFile::Open(const std::string& path, bool writable) {
    // Any file held before is closed even when this open then fails.
    Close();
    // Non-blocking, so that a named pipe or device in place of a table is refused at once
    // instead of waiting for a writer; regular files ignore the flag, which is then cleared.
    int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) RaiseError(DBIERR_NOSUCHFILE, "File not found: " + path);
        RaiseError(DBIERR_FILENOACCESS, "Cannot open " + path + ": " + SysText());
    }
    struct stat st;
    // A failed fstat does not refuse the file; only a successful one that shows a non-regular file
    // does.
    if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
        ::close(fd);
        RaiseError(DBIERR_FILENOACCESS, "Not a regular file: " + path);
    }
    int flags = ::fcntl(fd, F_GETFL);
    // When F_GETFL fails the descriptor stays non-blocking.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    fd_ = fd;
    writable_ = writable;
    path_ = path;
}

void TOsFile::Create(const std::string& path, bool replace) {
    Close();
    // With replace an existing file is truncated; without it O_EXCL makes an existing name fail
    // with EEXIST, reported as DBIERR_FILEEXISTS.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL), 0644);
    if (fd < 0) {
        if (errno == EEXIST) RaiseError(DBIERR_FILEEXISTS, "File already exists: " + path);
        RaiseError(DBIERR_FILENOACCESS, "Cannot create " + path + ": " + SysText());
    }
    fd_ = fd;
    writable_ = true;
    path_ = path;
}

void TOsFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Returns fewer than n bytes only at end of file: reading 512 bytes at offset 1000 of a 1200-byte
// file returns 200, so callers must check the count.
size_t TOsFile::ReadAt(uint64_t off, void* buf, size_t n) const {
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd_, static_cast<char*>(buf) + done, n - done, off_t(off + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            RaiseError(DBIERR_READERR, "Read error in " + path_ + ": " + SysText());
        }
        if (r == 0) break;
        done += size_t(r);
    }
    return done;
}

// Retries after EINTR and continues after partial writes until all n bytes are written or an error
// is raised.
void TOsFile::WriteAt(uint64_t off, const void* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pwrite(fd_, static_cast<const char*>(buf) + done, n - done, off_t(off + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            RaiseError(DBIERR_WRITEERR, "Write error in " + path_ + ": " + SysText());
        }
        done += size_t(r);
    }
}

uint64_t TOsFile::Size() const {
    struct stat st;
    if (::fstat(fd_, &st) != 0) RaiseError(DBIERR_READERR, "Cannot read the size of " + path_);
    return uint64_t(st.st_size);
}

// Device, inode, size, modification and status-change times in nanoseconds; two stamps of one name
// differ when the file was written or replaced between them.
TFileStamp TOsFile::Stamp() const {
    struct stat st;
    if (::fstat(fd_, &st) != 0) RaiseError(DBIERR_READERR, "Cannot read the state of " + path_);
    auto ns = [](const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return {uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

// Guesses the clock step of ChangedNs from the trailing zeros of its fraction. For a fraction of
// 123000000 ns the loop stops at unit 1000000, so the stamp counts as settled once nowNs reaches
// ChangedNs plus 1 ms; a whole-second time waits two seconds.
bool TFileStamp::SettledAt(int64_t nowNs) const {
    int64_t fraction = ChangedNs % 1000000000;
    int64_t unit = 1;
    if (fraction == 0) unit = 2000000000;
    else
        while (fraction % (unit * 10) == 0) unit *= 10;
    return ChangedNs + unit <= nowNs;
}

// The coarse real-time clock, in the same nanosecond unit as Stamp's times, for SettledAt.
int64_t FileClockNs() {
    struct timespec t;
    ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void TOsFile::Truncate(uint64_t size) {
    if (::ftruncate(fd_, off_t(size)) != 0)
        RaiseError(DBIERR_WRITEERR, "Cannot truncate " + path_ + ": " + SysText());
}

void TOsFile::Sync() {
    if (::fdatasync(fd_) != 0) RaiseError(DBIERR_WRITEERR, "Cannot flush " + path_ + ": " + SysText());
}

// Compares device and inode of the name with those of the open descriptor; false also when either
// stat fails.
bool TOsFile::IsFileAt(const std::string& path) const {
    struct stat a, b;
    if (::stat(path.c_str(), &a) != 0 || ::fstat(fd_, &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A lock on exactly one byte at absolute offset pos.
static struct flock MakeLock(short type, uint64_t pos) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(pos);
    fl.l_len = 1;
    return fl;
}

// Open-file-description locks belong to this open, so two opens in one process also exclude each
// other; a busy byte answers false, other failures raise.
bool TOsFile::TryLock(uint64_t pos, bool exclusive) {
    struct flock fl = MakeLock(exclusive ? F_WRLCK : F_RDLCK, pos);
    if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) return true;
    if (errno == EAGAIN || errno == EACCES) return false;
    RaiseError(DBIERR_LOCKED, "Cannot lock " + path_ + ": " + SysText());
}

// Blocks until the lock is granted, starting again after a signal interrupts the wait.
void TOsFile::LockWait(uint64_t pos, bool exclusive) {
    struct flock fl = MakeLock(exclusive ? F_WRLCK : F_RDLCK, pos);
    while (::fcntl(fd_, F_OFD_SETLKW, &fl) != 0) {
        if (errno == EINTR) continue;
        RaiseError(DBIERR_LOCKED, "Cannot lock " + path_ + ": " + SysText());
    }
}

// Failures to unlock are ignored.
void TOsFile::Unlock(uint64_t pos) {
    struct flock fl = MakeLock(F_UNLCK, pos);
    ::fcntl(fd_, F_OFD_SETLK, &fl);
}

// fsyncs the directory that holds path so that renames and unlinks in it reach the disk: "/a"
// syncs "/", "a" syncs "."; a directory that cannot be opened is passed over.
void SyncDirectoryOf(const std::string& path) {
    std::string dir = path;
    size_t slash = dir.find_last_of('/');
    dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : dir.substr(0, slash));
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void RaiseError(DBIResult code, const std::string& message) {
    throw vcl::EDBEngineError(code, message);
}

// Byte 0x1B becomes the four characters \x1B.
static void AppendEscaped(std::string& out, unsigned char c) {
    static const char* hex = "0123456789ABCDEF";
    out += "\\x";
    out += hex[c >> 4];
    out += hex[c & 15];
}

// Only ASCII 0x20 to 0x7E stays as it is; every other byte, including each byte of UTF-8, is
// escaped.
std::string PrintableBytes(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F) out += char(c);
        else AppendEscaped(out, c);
    }
    return out;
}

// Like PrintableBytes, but keeps well-formed UTF-8 sequences whole: C3 A9 stays, a lone A9 becomes
// \xA9.
std::string PrintableText(std::string_view s) {
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = s[i];
        if (c < 0x80) {
            if (c >= 0x20 && c != 0x7F) out += char(c);
            else AppendEscaped(out, c);
            ++i;
            continue;
        }
        // A complete, shortest-form UTF-8 sequence is kept; anything else is escaped bytewise.
        size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        bool ok = n > 0 && i + n <= s.size();
        for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        if (ok && n == 3) {
            unsigned char d = s[i + 1];
            // E0 followed by a byte below A0 is an overlong form; ED followed by A0 or above
            // encodes a surrogate.
            ok = !(c == 0xE0 && d < 0xA0) && !(c == 0xED && d >= 0xA0);
        }
        if (ok && n == 4) {
            unsigned char d = s[i + 1];
            // F0 followed by a byte below 90 is overlong; F4 followed by 90 or above lies beyond
            // U+10FFFF.
            ok = !(c == 0xF0 && d < 0x90) && !(c == 0xF4 && d >= 0x90);
        }
        if (!ok) {
            AppendEscaped(out, c);
            ++i;
            continue;
        }
        out.append(s.substr(i, n));
        i += n;
    }
    return out;
}

void RecoverPack(const std::string& marker) {
    // The marker lists "from\tto" renames and ends with "end"; without that last line the pack
    // had not finished writing it, the old files are intact and the new ones are dropped.
    std::string text;
    {
        TOsFile m;
        m.Open(marker, false);
        // At most the first 64 KiB of the marker are read.
        text.resize(size_t(std::min<uint64_t>(m.Size(), 65536)));
        text.resize(m.ReadAt(0, text.data(), text.size()));
    }
    std::vector<std::pair<std::string, std::string>> moves;
    bool complete = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        // A last line without its newline is ignored, so "end" counts only when followed by a
        // newline.
        if (nl == std::string::npos) break;
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        if (line == "end") {
            complete = true;
            break;
        }
        size_t tab = line.find('\t');
        if (tab != std::string::npos) moves.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    for (auto& [from, to] : moves) {
        struct stat st;
        // Moves whose source is already gone are passed over, so a recovery cut off part way can
        // run again.
        if (::stat(from.c_str(), &st) != 0) continue;
        if (complete) {
            if (::rename(from.c_str(), to.c_str()) != 0)
                RaiseError(DBIERR_WRITEERR, "Cannot finish the interrupted pack of " + to);
        } else {
            ::unlink(from.c_str());
        }
    }
    // The directory is synced before the marker is removed, so the renames are on disk first, and
    // again after, so the removal is too.
    SyncDirectoryOf(marker);
    ::unlink(marker.c_str());
    SyncDirectoryOf(marker);
}

std::string OpenTableFile(TOsFile& file, const std::string& requestedName, const char* defaultExt, bool writable,
                          bool exclusive, uint64_t lockPos) {
    // A name is tried as given (ignoring case), then with defaultExt only when its last part has
    // no dot: "data/Orders" falls back to "data/Orders" plus defaultExt, "data/Orders.old" does
    // not.
    const std::string requested = vcl::ToNativePath(requestedName);
    std::string path = FindNoCase(requested);
    size_t slash = requested.find_last_of('/');
    std::string leaf = slash == std::string::npos ? requested : requested.substr(slash + 1);
    if (path.empty() && leaf.find('.') == std::string::npos) path = FindNoCase(requested + defaultExt);
    if (path.empty()) RaiseError(DBIERR_NOSUCHFILE, "Table does not exist: " + requested);
    for (int attempt = 0;; ++attempt) {
        file.Open(path, writable);
        // Readers take a shared lock on lockPos and an exclusive opener a write lock, so a refusal
        // means the opposite kind of open holds it, as the two messages say.
        if (!file.TryLock(lockPos, exclusive)) {
            file.Close();
            if (exclusive) RaiseError(DBIERR_FILELOCKED, "Table is in use by another user: " + path);
            RaiseError(DBIERR_FILELOCKED, "Table is open exclusively by another user: " + path);
        }
        // A pack may have renamed a new file over the name between our open and our lock.
        if (!file.IsFileAt(path) && attempt < 3) {
            file.Close();
            continue;
        }
        const std::string marker = path + ".pack-commit";
        struct stat st;
        // The marker's recovery runs with the table closed, before the file is opened again.
        if (::stat(marker.c_str(), &st) == 0) {
            file.Close();
            RecoverPack(marker);
            if (attempt < 3) continue;
        }
        return path;
    }
}

}  // namespace bde
