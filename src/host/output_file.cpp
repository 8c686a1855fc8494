#include "host/output_file.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace host {

namespace {
std::string failure(const std::string& path) {
    return "cannot write " + path + ": " + std::strerror(errno);
}
}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    temp_ = path_ + ".part-" + std::to_string(getpid());
    file_ = std::fopen(temp_.c_str(), "wb");
    if (!file_) throw FileError(failure(path_));
}

OutputFile::~OutputFile() {
    if (file_) std::fclose(file_);
    if (!committed_) std::remove(temp_.c_str());
}

void OutputFile::write(const void* data, size_t size) {
    if (size != 0 && std::fwrite(data, 1, size, file_) != size) throw FileError(failure(path_));
}

void OutputFile::commit() {
    bool ok = std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (!ok || std::rename(temp_.c_str(), path_.c_str()) != 0) throw FileError(failure(path_));
    committed_ = true;
}

}  // namespace host
