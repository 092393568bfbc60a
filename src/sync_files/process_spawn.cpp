#include "sync_files/process_spawn.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <thread>

#include "common/os_error.h"

extern char** environ;

namespace nuvok {
namespace {

Result<pid_t> start(const std::string& program, const std::vector<std::string>& args,
                     const posix_spawn_file_actions_t* actions = nullptr) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with no blocked signals and default dispositions, whatever
  // the calling thread had.
  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, program.c_str(), actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return make_error(os_error_text(rc));
  return pid;
}

Result<int> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return make_error(last_os_error_text());
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

Status spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  auto pid = start(program, args);
  if (!pid) return make_error(pid.error());
  std::thread([p = *pid] {
    int status;
    while (::waitpid(p, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

Result<int> spawn_and_wait(const std::string& program, const std::vector<std::string>& args) {
  auto pid = start(program, args);
  if (!pid) return make_error(pid.error());
  return wait_for(*pid);
}

Result<ProgramRun> spawn_and_capture(const std::string& program, const std::vector<std::string>& args) {
  constexpr std::size_t kKept = 64 * 1024;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return make_error(last_os_error_text());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  auto pid = start(program, args, &actions);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (!pid) {
    ::close(pipe_fds[0]);
    return make_error(pid.error());
  }
  ProgramRun run;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.output.append(buf, static_cast<std::size_t>(n));
    if (run.output.size() > 2 * kKept) run.output.erase(0, run.output.size() - kKept);
  }
  ::close(pipe_fds[0]);
  if (run.output.size() > kKept) run.output.erase(0, run.output.size() - kKept);
  auto code = wait_for(*pid);
  if (!code) return make_error(code.error());
  run.exit_code = *code;
  return run;
}

}  // namespace nuvok
