// Files the run writes (trace, screenshots, screen dumps, sound, video): written
// under a temporary name beside the final one and renamed into place only when
// complete, so a failed run leaves no half-written file under the final name.
// A final name that exists and is no regular file (a device, a FIFO) is
// written directly.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

namespace host {

// A file that cannot be written: the run stops with this message.
struct FileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class OutputFile {
public:
    // Opens PATH's temporary sibling for writing; throws FileError.
    explicit OutputFile(std::string path);
    ~OutputFile();  // removes the temporary file unless commit() succeeded
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* stream() { return file_; }
    const std::string& temp_path() const { return temp_; }
    const std::string& path() const { return path_; }
    void write(const void* data, size_t size);  // throws FileError
    // False for a pipe, a FIFO or a terminal: what is written cannot be gone back to.
    bool seekable() const;
    // Flushes, closes and renames into place; throws FileError.
    void commit();

private:
    std::string path_, temp_;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
    bool direct_ = false;  // written under its final name
    bool created_ = false;  // the temporary file is ours to remove
    size_t unsynced_ = 0;   // bytes written since the disk was last asked to start
    static constexpr size_t BUFFER = 64 * 1024, WRITEBACK_STEP = 256 * 1024;
    int slot_ = -1;        // the temporary file's place in the signal handler's list
    void cleanup();
};

// A whole file at once, through OutputFile; throws FileError.
void write_file(const std::string& path, const void* data, size_t size);

}  // namespace host
