#include "desktop/package_install.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "desktop/restart_request.h"

namespace nuvok {
namespace {

const std::filesystem::path kPackage = "/home/ann/.cache/app.nuvok.desktop/nuvok-update/nuvok_2.0.0_amd64.deb";

struct Recorder {
  Result<ProgramRun> answer = ProgramRun{};
  Status open_answer;
  std::vector<std::vector<std::string>> runs;
  std::vector<std::string> opened;

  PackageTools tools() {
    PackageTools t;
    t.run = [this](const std::vector<std::string>& argv) {
      runs.push_back(argv);
      return answer;
    };
    t.open_with_default = [this](const std::string& path) {
      opened.push_back(path);
      return open_answer;
    };
    return t;
  }
};

TEST(PackageInstall, AptGetThroughPkexecWithTheCheckedFileAsOneArgument) {
  Recorder r;
  auto outcome = install_update_package(kPackage, r.tools());
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(*outcome, InstallOutcome::Installed);
  const std::vector<std::vector<std::string>> expected = {
      {"/usr/bin/pkexec", "--disable-internal-agent", "/usr/bin/apt-get", "install", "-y", "--", kPackage.string()}};
  EXPECT_EQ(r.runs, expected);
  EXPECT_TRUE(r.opened.empty());
}

TEST(PackageInstall, WhatPkexecAndAptGetAnswerDecidesTheOutcome) {
  struct Case {
    const char* what;
    Result<ProgramRun> run;
    std::string error;  // empty: succeeds
    bool handed_over;
  };
  const Case cases[] = {
      {"no pkexec on the system", make_error("No such file or directory (os error 2)"), "", true},
      {"no agent in the session", ProgramRun{127, "Error executing command as another user: No authentication agent found.\n"}, "", true},
      {"no polkit service", ProgramRun{127, "Error getting authority: Error initializing authority: Could not connect\n"}, "", true},
      {"the dialog dismissed", ProgramRun{126, "Error executing command as another user: Request dismissed\n"}, "the installation was not allowed", false},
      {"not authorised", ProgramRun{127, "Error executing command as another user: Not authorized\n"}, "the installation was not allowed", false},
      {"apt-get's own error",
       ProgramRun{100, "Reading package lists...\nE: Unable to locate package\nE: Dependency is not satisfiable: libfoo (>= 2)\n"},
       "the package could not be installed: Dependency is not satisfiable: libfoo (>= 2)", false},
      {"a silent failure", ProgramRun{1, "dpkg was interrupted"}, "the package could not be installed: apt-get exited with code 1", false},
      {"killed", ProgramRun{-1, ""}, "the package could not be installed: apt-get exited with code -1", false},
  };
  for (const Case& c : cases) {
    Recorder r;
    r.answer = c.run;
    auto outcome = install_update_package(kPackage, r.tools());
    if (c.error.empty()) {
      ASSERT_TRUE(outcome.ok()) << c.what << ": " << outcome.error();
      EXPECT_EQ(*outcome, c.handed_over ? InstallOutcome::HandedOver : InstallOutcome::Installed) << c.what;
    } else {
      ASSERT_FALSE(outcome.ok()) << c.what;
      EXPECT_EQ(outcome.error(), c.error) << c.what;
    }
    EXPECT_EQ(r.opened, c.handed_over ? std::vector<std::string>{kPackage.string()} : std::vector<std::string>{}) << c.what;
  }
}

TEST(PackageInstall, AnInstallerThatCannotBeOpenedIsAFailure) {
  Recorder r;
  r.answer = make_error("No such file or directory (os error 2)");
  r.open_answer = make_error("No such file or directory (os error 2)");
  EXPECT_EQ(install_update_package(kPackage, r.tools()).error(),
            "the package could not be installed: No such file or directory (os error 2)");
}

TEST(PackageInstall, PackageNames) {
  for (const char* name : {"nuvok_2.0.0_amd64.deb", "x.deb"}) EXPECT_TRUE(is_debian_package_name(name)) << name;
  for (const char* name : {".deb", "setup.sh", "nuvok.deb.sh", "nuvok.DEB", ""}) EXPECT_FALSE(is_debian_package_name(name)) << name;
}

TEST(ProgramRuns, OutputOfBothStreamsAndTheExitCodeComeBack) {
  auto run = spawn_and_capture("/bin/sh", {"-c", "echo out; echo err >&2; read line || echo no-input; exit 3"});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->exit_code, 3);
  EXPECT_EQ(run->output, "out\nerr\nno-input\n");
  EXPECT_FALSE(spawn_and_capture("/nonexistent/program", {}).ok());
}

TEST(RestartRequest, TakenOnceAndReplacesTheProcess) {
  EXPECT_FALSE(take_restart_request());
  request_restart("/bin/true");
  auto program = take_restart_request();
  ASSERT_TRUE(program);
  EXPECT_FALSE(take_restart_request());
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    restart_into(*program);
    ::_exit(9);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);  // /bin/true ran in the child's place
}

}  // namespace
}  // namespace nuvok
