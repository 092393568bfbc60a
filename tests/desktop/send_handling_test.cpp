#include "desktop/send_handling.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>

#include "../context_menu/temp_dir.h"
#include "../main/fake_app.h"
#include "context_menu/file_manager_menus.h"
#include "context_menu/menu_targets.h"
#include "main/send_request.h"

namespace nuvok {
namespace {

using testing::slurp;
using testing::spit;
using testing::TempDir;
namespace fs = std::filesystem;

class SendRequests : public ::testing::Test {
 protected:
  void write_targets(const std::vector<MenuDevice>& devices) {
    spit(data / "menu-targets.json", write_menu_device_list_json(devices));
  }
  SendOutcome send(int64_t id, std::vector<std::string> sources) {
    return handle_send_request(data, events, id, sources, [&](const std::string& l) { lines.push_back(l); });
  }
  json last_event() {
    EXPECT_EQ(events.emitted.size(), 1u);
    EXPECT_EQ(events.emitted.back().first, "context-menu-drop");
    return events.emitted.back().second;
  }

  TempDir tmp;
  fs::path data = tmp / "config/app";
  fs::path inbox = tmp / "sync/Inbox";
  testing::RecordingEvents events;
  std::vector<std::string> lines;
};

TEST_F(SendRequests, UnreadableTargetsFileMeansUnknownFolder) {
  const std::string valid = write_menu_device_list_json({{"d", "D", {{5, "I", inbox.string()}}}});
  const std::string texts[] = {"", "  \n", "[]", valid + " []", "\xEF\xBB\xBF" + valid,
                               R"([{"id":"d","name":"D","name":"E","folders":[[5,"I","/x"]]}])"};
  spit(tmp / "a.txt", "a");
  for (const std::string& text : texts) {
    spit(data / "menu-targets.json", text);
    events.emitted.clear();
    lines.clear();
    SendOutcome out = send(5, {(tmp / "a.txt").string(), "/nope"});
    EXPECT_EQ(lines, std::vector<std::string>{"[nuvok] --send: unknown folder id 5"}) << text;
    EXPECT_EQ(last_event(), json::parse(R"({"count":0,"failed":2,"folderId":5})"));
    EXPECT_EQ(out.failed, 2u);
    EXPECT_EQ(slurp(data / "menu-targets.json"), text);
  }
  fs::remove(data / "menu-targets.json");
  events.emitted.clear();
  send(-7, {"x"});
  EXPECT_EQ(lines.back(), "[nuvok] --send: unknown folder id -7");
  EXPECT_EQ(last_event()["folderId"], -7);
  EXPECT_FALSE(fs::exists(inbox));
}

TEST_F(SendRequests, CopiesUnderFreeNamesAndCountsEverySource) {
  // Whitespace around the array and mixed record forms are fine; the first match wins.
  spit(data / "menu-targets.json",
       " \r\n\t[[\"d\",\"D\",[{\"id\":-3,\"label\":\"I\",\"local_path\":\"" + inbox.string() +
           "\",\"x\":1}]], {\"id\":\"e\",\"name\":\"E\",\"folders\":[[-3,\"J\",\"/elsewhere\"]]}]\n ");
  spit(tmp / "src/report.pdf", "new");
  spit(tmp / "other/report.pdf", "other");
  spit(tmp / "src/tree/a/b.txt", "b");
  spit(inbox / "report.pdf", "old");
  spit(inbox / "report (1).pdf", "old1");
  const struct timespec in_2001[2] = {{978307200, 0}, {978307200, 0}};
  ::utimensat(AT_FDCWD, (tmp / "src/report.pdf").c_str(), in_2001, 0);

  SendOutcome out = send(-3, {(tmp / "src/report.pdf").string(), (tmp / "missing").string(), "/",
                              (tmp / "other/report.pdf").string(), (tmp / "src/tree").string()});
  EXPECT_EQ(out.count, 3u);
  EXPECT_EQ(out.failed, 2u);
  EXPECT_EQ(lines, std::vector<std::string>{"[nuvok] --send: source does not exist: " + (tmp / "missing").string()});
  EXPECT_EQ(last_event(), json::parse(R"({"count":3,"failed":2,"folderId":-3})"));
  EXPECT_EQ(slurp(inbox / "report.pdf"), "old");
  EXPECT_EQ(slurp(inbox / "report (1).pdf"), "old1");
  EXPECT_EQ(slurp(inbox / "report (2).pdf"), "new");
  EXPECT_EQ(slurp(inbox / "report (3).pdf"), "other");
  EXPECT_EQ(slurp(inbox / "tree/a/b.txt"), "b");
  struct stat copied {};
  ASSERT_EQ(::stat((inbox / "report (2).pdf").c_str(), &copied), 0);
  EXPECT_GT(copied.st_mtime, 978307200 + 86400);  // the time of the copy, not 2001
  EXPECT_FALSE(fs::exists("/elsewhere"));
}

// A sync folder that is not there (its drive unplugged, moved away) is never
// made: the copies would land on the disk under the mount point and vanish
// from view once the drive is back.
TEST_F(SendRequests, AMissingSyncFolderIsRefusedAndNeverMade) {
  spit(tmp / "a.txt", "a");
  spit(tmp / "blocker", "x");
  const fs::path drive = tmp / "media/usb/Photos";
  write_targets({{"d", "D", {{1, "P", drive.string()}, {2, "B", (tmp / "blocker/sub").string()}}}});
  SendOutcome out = send(1, {(tmp / "a.txt").string(), (tmp / "missing").string()});
  EXPECT_EQ(lines, std::vector<std::string>{"[nuvok] --send: the sync folder is missing: " + drive.string()});
  EXPECT_EQ(last_event(), json::parse(R"({"count":0,"failed":2,"folderId":1})"));
  EXPECT_EQ(out.failed, 2u);
  EXPECT_FALSE(fs::exists(tmp / "media"));

  events.emitted.clear();
  send(2, {(tmp / "a.txt").string()});
  EXPECT_EQ(lines.back(), "[nuvok] --send: the sync folder is missing: " + (tmp / "blocker/sub").string());
  EXPECT_EQ(last_event()["failed"], 1);
  EXPECT_EQ(slurp(tmp / "blocker"), "x");
}

TEST_F(SendRequests, TargetProblemsStopEarlyAndFolderLoopsFail) {
  spit(tmp / "file-target", "x");
  spit(tmp / "a.txt", "a");
  fs::create_directories(tmp / "outer/inner");
  write_targets({{"d", "D", {{2, "F", (tmp / "file-target").string()}, {3, "L", (tmp / "outer/inner").string()}}}});

  events.emitted.clear();
  send(2, {(tmp / "a.txt").string()});
  EXPECT_EQ(lines.back(), "[nuvok] --send: copy of " + (tmp / "a.txt").string() + " failed: Not a directory (os error 20)");
  EXPECT_EQ(last_event()["count"], 0);
  EXPECT_EQ(slurp(tmp / "file-target"), "x");

  // A folder that holds the target would copy itself forever.
  events.emitted.clear();
  lines.clear();
  spit(tmp / "outer/x.txt", "x");
  SendOutcome out = send(3, {(tmp / "outer").string(), (tmp / "a.txt").string()});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[nuvok] --send: copy of " + (tmp / "outer").string() + " failed: ")) << lines[0];
  EXPECT_EQ(out.count, 1u);
  EXPECT_EQ(out.failed, 1u);
  EXPECT_FALSE(fs::exists(tmp / "outer/inner/outer"));
}

TEST_F(SendRequests, FinalNameComponents) {
  EXPECT_EQ(final_name_component("/a/b.txt"), "b.txt");
  EXPECT_EQ(final_name_component("/a/b/"), "b");
  EXPECT_EQ(final_name_component("a/b/."), "b");
  EXPECT_EQ(final_name_component("/"), "");
  EXPECT_EQ(final_name_component("/a/.."), "");
  EXPECT_EQ(final_name_component("."), "");
}

// From the entry a file manager shows, through the program's own command line,
// to the copied file and the event.
TEST_F(SendRequests, FileManagerEntryEndToEnd) {
  fs::create_directories(inbox);
  write_targets({{"dev", "Laptop", {{42, "Inbox", inbox.string()}}}});
  // The stand-in program records the command line the entry gives it.
  auto exe = tmp / "bin/nu vok";
  spit(exe, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$ARGS_OUT\"\n");
  ::chmod(exe.c_str(), 0755);
  FileManagerMenus menus(tmp / "share");
  ASSERT_TRUE(menus.render(exe.string(), {{"000_dev", "Laptop", {{"000_42", "Inbox", 42}}}}).ok());
  spit(tmp / "docs/plan v2.txt", "plan");
  std::string cmd = "cd '" + (tmp / "docs").string() + "' && ARGS_OUT='" + (tmp / "args").string() + "' '" +
                    (menus.nautilus_folder() / "Laptop").string() + "' '" + (tmp / "docs/plan v2.txt").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::vector<std::string> argv;
  std::string args = slurp(tmp / "args");
  for (std::size_t p = 0, e; (e = args.find('\n', p)) != std::string::npos; p = e + 1) argv.push_back(args.substr(p, e - p));
  auto request = parse_send_request(argv);
  ASSERT_TRUE(request.has_value());
  testing::FakeApp app;
  app.app_paths.data_dir = data;
  handle_send_request(app, request->folder_id, request->source_paths);
  EXPECT_EQ(slurp(inbox / "plan v2.txt"), "plan");
  ASSERT_EQ(app.events_.emitted.size(), 1u);
  EXPECT_EQ(app.events_.emitted[0].second, json::parse(R"({"count":1,"failed":0,"folderId":42})"));
}

TEST_F(SendRequests, SendTaskRunsAsATask) {
  fs::create_directories(inbox);
  write_targets({{"d", "D", {{9, "I", inbox.string()}}}});
  spit(tmp / "a.txt", "a");
  testing::FakeApp app;
  app.app_paths.data_dir = data;
  send_task(app, 9, {(tmp / "a.txt").string()});
  EXPECT_FALSE(fs::exists(inbox / "a.txt"));
  ASSERT_EQ(app.runner.tasks.size(), 1u);
  app.runner.run_at(0);
  EXPECT_EQ(slurp(inbox / "a.txt"), "a");
  EXPECT_EQ(app.events_.emitted.size(), 1u);
}

}  // namespace
}  // namespace nuvok
