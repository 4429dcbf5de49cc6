/*
 * Starts a program with its three standard streams on pipes, feeds it input while collecting both
 * outputs, and returns what it wrote and how it ended. The remaining helpers prepare and inspect
 * what such a run works on: a temporary directory, whole files read and written as raw bytes,
 * sorted directory listings, and text made readable for failure messages.
 */
#include "support/run_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vortane::testing {

RunResult run_binary(const std::string& program, const std::vector<std::string>& arguments,
                     const RunOptions& options, const std::vector<int>& closed) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> argv_storage;
    argv_storage.push_back(program);
    argv_storage.insert(argv_storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into argv_storage's strings, so argv_storage must not change from here
    // until execv.
    for (auto& a : argv_storage) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // The child must drop its copy of the input pipe's writing end, or it would never see end
        // of input. Descriptors 0 to 2 keep the duplicates.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        for (int fd : closed) close(fd);
        if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
        if (options.file_size_limit >= 0) {
            // An ignored signal stays ignored across execv, so a write past the limit fails with
            // EFBIG instead of killing the program.
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // While the parent held the writing ends of the output pipes, its reads would never reach end
    // of file and the loop below would not finish.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);

    RunResult result;
    std::size_t written = 0;
    int in_fd = in_pipe[1];
    if (options.input.empty()) {
        close(in_fd);
        in_fd = -1;
    } else {
        // A blocking write of a large input could deadlock: the parent stuck on a full input pipe,
        // the child on a full output pipe nobody drains.
        fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    signal(SIGPIPE, SIG_IGN);
    bool out_open = true, err_open = true;
    char chunk[65536];
    // Ends when both outputs reach end of file, not when the child exits, so a descendant that
    // still holds a pipe keeps it going.
    while (out_open || err_open) {
        pollfd fds[3];
        int n = 0;
        int out_index = -1, err_index = -1, in_index = -1;
        if (out_open) { out_index = n; fds[n++] = {out_pipe[0], POLLIN, 0}; }
        if (err_open) { err_index = n; fds[n++] = {err_pipe[0], POLLIN, 0}; }
        if (in_fd >= 0) { in_index = n; fds[n++] = {in_fd, POLLOUT, 0}; }
        if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        auto drain = [&](int index, int fd, std::string& sink, bool& open) {
            // Any event counts, POLLHUP included: the read then returns the remaining data, or 0,
            // which marks the stream closed.
            if (index < 0 || fds[index].revents == 0) return;
            const ssize_t got = read(fd, chunk, sizeof chunk);
            if (got > 0) sink.append(chunk, static_cast<std::size_t>(got));
            else open = false;
        };
        drain(out_index, out_pipe[0], result.out, out_open);
        drain(err_index, err_pipe[0], result.err, err_open);
        if (in_index >= 0 && fds[in_index].revents != 0) {
            const ssize_t put = write(in_fd, options.input.data() + written, options.input.size() - written);
            if (put > 0) written += static_cast<std::size_t>(put);
            // A program that stops reading gives EPIPE here; the rest of the input is given up by
            // counting it as written. After a partial write, say 65536 of 100000 bytes, the next
            // one starts at offset 65536.
            if (put < 0 && errno != EAGAIN) written = options.input.size();
            if (written >= options.input.size()) {
                close(in_fd);
                in_fd = -1;
            }
        }
    }
    if (in_fd >= 0) close(in_fd);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A failed chdir shows up as exit code 126 and a failed execv as 127; death by a signal leaves
    // exit_code at -1.
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

std::string visible(const std::string& text) {
    std::string shown;
    // Unsigned, so that byte 0xFF shows as \xff and isn't taken for a negative value below 0x20.
    for (unsigned char c : text) {
        switch (c) {
        case '\n': shown += "\\n\n"; break;
        case '\b': shown += "\\b"; break;
        case '\a': shown += "\\a"; break;
        case '\r': shown += "\\r"; break;
        case '\\': shown += "\\\\"; break;
        default:
            if (c < 0x20 || c >= 0x7F) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                shown += hex;
            } else {
                shown += static_cast<char>(c);
            }
        }
    }
    return shown;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vortane-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Without owner permissions on the directory, which a test may have taken away, its entries
    // could not be removed.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// stat follows symbolic links, so a dangling link counts as absent.
bool path_exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

std::vector<std::string> list_directory(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace vortane::testing
