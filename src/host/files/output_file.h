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

// Writes to one descriptor in full, on through partial writes and through the
// signals that leave the run going (a resize, a stop and continue, a child's
// end). A pipe, a FIFO or a terminal takes it as fast as its reader does; but
// once a signal has asked the run to stop, a reader that takes nothing for
// GIVE_UP_MS, or one gone (Ctrl-C ends a whole pipeline), is given up: the
// rest, and all that comes after, is dropped, so that the run ends as the
// signal asks instead of waiting or failing. Writes from any thread see the stop.
class DescriptorWriter {
public:
    // `own`: the open file description is this writer's alone (no standard
    // stream another program shares), so it may be made non-blocking.
    DescriptorWriter(int fd, bool own);
    // False, with errno, when the descriptor fails.
    bool write(const void* data, size_t size);
    int fd() const { return fd_; }
    static constexpr int GIVE_UP_MS = 1000;

private:
    bool wait_for_room();  // false once given up
    int fd_;
    bool waits_;  // a pipe, a FIFO, a terminal, a socket: what its reader takes
    bool nonblocking_;
    bool given_up_ = false;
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
    std::string path_;
    bool direct_;  // written under its final name
    std::string temp_;
    DescriptorWriter out_;
    // Buffered over out_, for the writers that want a stream (seeks, libraries).
    std::FILE* file_ = nullptr;
    bool committed_ = false;
    bool created_ = false;  // the temporary file is ours to remove
    size_t unsynced_ = 0;   // bytes written since the disk was last asked to start
    static constexpr size_t BUFFER = 64 * 1024, WRITEBACK_STEP = 256 * 1024;
    int slot_ = -1;        // the temporary file's place in the signal handler's list
    void cleanup();
};

// A whole file at once, through OutputFile; throws FileError.
void write_file(const std::string& path, const void* data, size_t size);

}  // namespace host
