#include "host/files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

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
}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    // A device, a pipe or a directory is written as it is: renamed over, /dev/null
    // or a FIFO would be replaced by a plain file (and a directory fails here).
    struct stat st {};
    direct_ = stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    temp_ = direct_ ? path_ : temporary_name(path_);
    int fd = direct_ ? open(temp_.c_str(), O_WRONLY | O_TRUNC)
                     : open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    created_ = fd >= 0 && !direct_;
    if (created_) slot_ = signals::remember_temporary(temp_.c_str());
    file_ = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (file_ && !direct_) std::setvbuf(file_, nullptr, _IOFBF, BUFFER);  // a pipe keeps its small one
    if (!file_) {
        int error = errno;
        if (fd >= 0) close(fd);
        cleanup();
        errno = error;
        throw FileError(failure(path_));
    }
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
        sync_file_range(fileno(file_), 0, 0, SYNC_FILE_RANGE_WRITE);  // a hint: its failure changes nothing
    }
}

bool OutputFile::seekable() const { return lseek(fileno(file_), 0, SEEK_CUR) != -1; }

void OutputFile::commit() {
    bool ok = std::fflush(file_) == 0 && (direct_ || fsync(fileno(file_)) == 0);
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
