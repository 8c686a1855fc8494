#include "host/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

namespace {
std::string failure(const std::string& path) {
    return "cannot write " + path + ": " + std::strerror(errno);
}
}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    // A device, a pipe or a directory is written as it is: renamed over, /dev/null
    // or a FIFO would be replaced by a plain file (and a directory fails here).
    struct stat st {};
    direct_ = stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    temp_ = direct_ ? path_ : path_ + ".part-" + std::to_string(getpid());
    file_ = std::fopen(temp_.c_str(), "wb");
    if (!file_) throw FileError(failure(path_));
}

OutputFile::~OutputFile() {
    if (file_) std::fclose(file_);
    if (!committed_ && !direct_) std::remove(temp_.c_str());
}

void OutputFile::write(const void* data, size_t size) {
    if (size != 0 && std::fwrite(data, 1, size, file_) != size) throw FileError(failure(path_));
}

void OutputFile::commit() {
    bool ok = std::fflush(file_) == 0 && (direct_ || fsync(fileno(file_)) == 0);
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (!ok || (!direct_ && std::rename(temp_.c_str(), path_.c_str()) != 0)) throw FileError(failure(path_));
    committed_ = true;
}

}  // namespace host
