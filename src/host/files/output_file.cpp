#include "host/files/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "host/signals.h"

namespace host {

namespace {
std::string failure(const std::string& path) {
    return "cannot write " + path + ": " + std::strerror(errno);
}

// A short name in the final name's folder, whatever the final name's length:
// the rename stays within one file system, and any name it takes fits.
std::string temporary_name(const std::string& path) {
    static std::atomic<unsigned> count{0};
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    return dir + ".korvand2-" + std::to_string(getpid()) + "-" + std::to_string(count++) + ".part";
}

// The stream's own calls, over the descriptor writer: stdio's write gives up
// on a signal and forgets what it had buffered; this one goes on.
ssize_t stream_write(void* cookie, const char* data, size_t size) {
    return static_cast<DescriptorWriter*>(cookie)->write(data, size) ? static_cast<ssize_t>(size) : -1;
}

int stream_seek(void* cookie, off64_t* offset, int whence) {
    off64_t at = lseek64(static_cast<DescriptorWriter*>(cookie)->fd(), *offset, whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
}

int stream_close(void* cookie) { return close(static_cast<DescriptorWriter*>(cookie)->fd()); }

// A device, a pipe or a directory is written as it is: renamed over, /dev/null
// or a FIFO would be replaced by a plain file (and a directory fails to open).
bool written_directly(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

int open_output(const std::string& temp, bool direct, const std::string& path) {
    int fd = direct ? open(temp.c_str(), O_WRONLY | O_TRUNC) : open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) throw FileError(failure(path));
    return fd;
}

}  // namespace

DescriptorWriter::DescriptorWriter(int fd, bool own) : fd_(fd) {
    struct stat st {};
    waits_ = fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode);
    int flags = own && waits_ ? fcntl(fd, F_GETFL) : -1;
    nonblocking_ = flags != -1 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool DescriptorWriter::write(const void* data, size_t size) {
    auto* p = static_cast<const char*>(data);
    // The wait for a reader is spent in wait_for_room(), where a stop is seen,
    // never inside write(2): the descriptor is non-blocking, or (a standard
    // stream others share) each write is of PIPE_BUF, which fits whenever a
    // pipe has room at all.
    bool by_room = waits_ && !nonblocking_;
    while (size > 0 && !given_up_) {
        if (by_room && !wait_for_room()) break;
        ssize_t n = ::write(fd_, p, by_room ? std::min<size_t>(size, PIPE_BUF) : size);
        if (n < 0 && errno == EAGAIN && nonblocking_) {
            if (!wait_for_room()) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EPIPE && signals::stopping()) {  // the reader ended by the same Ctrl-C
            given_up_ = true;
            break;
        }
        if (n < 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool DescriptorWriter::wait_for_room() {
    using clock = std::chrono::steady_clock;
    // A while at a time, for the stop may come to another thread.
    constexpr int LOOK_MS = 100;
    std::optional<clock::time_point> give_up_at;
    for (;;) {
        if (signals::stopping() && !give_up_at) give_up_at = clock::now() + std::chrono::milliseconds(GIVE_UP_MS);
        int wait_ms = LOOK_MS;
        if (give_up_at) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*give_up_at - clock::now()).count();
            if (left <= 0) {
                given_up_ = true;
                return false;
            }
            wait_ms = static_cast<int>(std::min<long long>(left, LOOK_MS));
        }
        pollfd p{fd_, POLLOUT, 0};
        int ready = poll(&p, 1, wait_ms);
        if (ready > 0 || (ready < 0 && errno != EINTR)) return true;  // room, or a fault the write reports
    }
}

OutputFile::OutputFile(std::string path)
    : path_(std::move(path)),
      direct_(written_directly(path_)),
      temp_(direct_ ? path_ : temporary_name(path_)),
      out_(open_output(temp_, direct_, path_), true) {
    created_ = !direct_;
    if (created_) slot_ = signals::remember_temporary(temp_.c_str());
    file_ = fopencookie(&out_, "wb", {nullptr, stream_write, stream_seek, stream_close});
    if (!file_) {
        int error = errno;
        close(out_.fd());
        cleanup();
        errno = error;
        throw FileError(failure(path_));
    }
    if (!direct_) std::setvbuf(file_, nullptr, _IOFBF, BUFFER);  // a pipe keeps its small one
}

OutputFile::~OutputFile() {
    if (file_) std::fclose(file_);
    cleanup();
}

void OutputFile::cleanup() {
    if (created_ && !committed_) std::remove(temp_.c_str());
    signals::forget_temporary(slot_);
    slot_ = -1;
}

void OutputFile::write(const void* data, size_t size) {
    if (size != 0 && std::fwrite(data, 1, size, file_) != size) throw FileError(failure(path_));
    // The disk starts on what is written while the run goes on, so that
    // commit's fsync waits only for the last of it.
    unsynced_ += size;
    if (!direct_ && unsynced_ >= WRITEBACK_STEP) {
        unsynced_ = 0;
        sync_file_range(out_.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);  // a hint: its failure changes nothing
    }
}

bool OutputFile::seekable() const { return lseek(out_.fd(), 0, SEEK_CUR) != -1; }

void OutputFile::commit() {
    bool ok = std::fflush(file_) == 0 && (direct_ || fsync(out_.fd()) == 0);
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (!ok || (!direct_ && std::rename(temp_.c_str(), path_.c_str()) != 0)) throw FileError(failure(path_));
    committed_ = true;
    cleanup();
}

void write_file(const std::string& path, const void* data, size_t size) {
    OutputFile file(path);
    file.write(data, size);
    file.commit();
}

}  // namespace host
