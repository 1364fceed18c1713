/*
 * Starts helper programs with posix_spawn, handing them the environment of the test itself. One
 * path leaves the child running and gives back its process id; the other sends the child's output
 * into two pipes, drains both until they reach their end, and then reaps the child for its exit
 * status. Both take the program's path from the first argument, with no search through PATH.
 */
#include "tests/platform/storage/hardening/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

extern char** environ;

namespace hardening {

namespace {

// The pointers borrow the strings' own buffers, so argv must stay alive and unchanged while the
// result is in use. posix_spawn finds the end of the list by the trailing null.
std::vector<char*> Argv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

}  // namespace

std::string ProgramFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string(); }

// A started child is not waited for here; reaping it is up to the caller.
pid_t Spawn(const std::vector<std::string>& argv) {
    pid_t pid = -1;
    std::vector<char*> args = Argv(argv);
    return posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0 ? pid : -1;
}

int Run(const std::vector<std::string>& argv, std::string* out, std::string* err) {
    int out_pipe[2], err_pipe[2];
    // O_CLOEXEC closes the pipe ends themselves in the child; the copies that adddup2 makes as 1
    // and 2 do not carry the flag and stay open.
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return -1;
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    std::vector<char*> args = Argv(argv);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must go before the loop, or the pipes would never report their end
    // and poll would wait forever.
    close(out_pipe[1]);
    close(err_pipe[1]);
    out->clear();
    err->clear();
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {out, err};
    int open_fds = 2;
    // Both pipes are served in one loop, because a child blocked on a full error pipe would never
    // finish the output being read.
    while (spawned == 0 && open_fds > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[65536];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                // poll skips negative descriptors; the real ones are closed from the pipe arrays
                // below.
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    close(out_pipe[0]);
    close(err_pipe[0]);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace hardening
