#include "context_menu/file_manager_menus.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "context_menu/desktop_entry_text.h"
#include "temp_dir.h"

namespace nuvok {
namespace {

using testing::slurp;
using testing::spit;
using testing::TempDir;

// A stand-in program that records its arguments, one a line.
std::filesystem::path fake_program(const TempDir& tmp, const std::string& name) {
  auto exe = tmp / name;
  spit(exe, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$ARGS_OUT\"\n");
  ::chmod(exe.c_str(), 0755);
  return exe;
}

std::string run(const std::filesystem::path& script, const std::filesystem::path& cwd, const std::string& args,
                const std::filesystem::path& out) {
  std::string cmd = "cd '" + cwd.string() + "' && ARGS_OUT='" + out.string() + "' '" + script.string() + "' " + args;
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return slurp(out);
}

std::vector<SendGroup> groups() {
  return {{"000_a1", "Laptop", {{"000_7", "Docs", 7}, {"001_9", "Photos", 9}}},
          {"001_b2", "Phone", {{"000_12", "Inbox", 12}}}};
}

TEST(FileManagerMenus, NautilusScriptsSendTheSelectionOrTheOpenFolder) {
  TempDir tmp;
  auto exe = fake_program(tmp, "it's $HOME \"Nu Vok\"");
  FileManagerMenus menus(tmp / "share");
  ASSERT_TRUE(menus.render(exe.string(), groups()).ok());
  auto root = menus.nautilus_folder();
  EXPECT_EQ(root, tmp / "share/nautilus/scripts/Nu-Vok");
  std::filesystem::create_directories(tmp / "open folder");
  EXPECT_EQ(run(root / "Laptop/Photos", tmp.path(), "'/a b/c' 'd$x'", tmp / "out"), "--send\n9\n/a b/c\nd$x\n");
  EXPECT_EQ(run(root / "Phone", tmp / "open folder", "", tmp / "out"), "--send\n12\n" + (tmp / "open folder").string() + "\n");
  EXPECT_TRUE(std::filesystem::exists(root / "Laptop/Docs"));
}

TEST(FileManagerMenus, PeerNamesBecomeSafeDistinctFileNames) {
  TempDir tmp;
  FileManagerMenus menus(tmp / "share");
  std::vector<SendGroup> g{{"000_a", "..", {{"000_1", "$(touch pwned)/x", 1}, {"001_2", "$(touch pwned)/x", 2}}},
                           {"001_b", ".hidden\nname", {{"000_3", "l", 3}}},
                           {"002_c", "..", {{"000_4", "l", 4}}}};
  ASSERT_TRUE(menus.render("/bin/true", g).ok());
  auto root = menus.nautilus_folder();
  EXPECT_TRUE(std::filesystem::exists(root / "_/$(touch pwned)_x"));
  EXPECT_TRUE(std::filesystem::exists(root / "_/$(touch pwned)_x (2)"));
  EXPECT_TRUE(std::filesystem::exists(root / "_hidden_name"));
  EXPECT_TRUE(std::filesystem::exists(root / "_ (2)"));
  // Only the executable and the numeric id reach the script.
  EXPECT_EQ(slurp(root / "_ (2)").find("touch"), std::string::npos);
  EXPECT_EQ(FileManagerMenus::file_name_for(std::string(300, 'a')).size(), 200u);
  EXPECT_EQ(FileManagerMenus::file_name_for(std::string(199, 'a') + "\xD8\xB5").size(), 199u);
}

TEST(FileManagerMenus, DolphinServiceMenusQuoteTheProgramAndEscapeCaptions) {
  TempDir tmp;
  FileManagerMenus menus(tmp / "share");
  std::vector<SendGroup> g{{"000_a", " R&D\\lab", {{"000_7", "Docs %f\n", 7}, {"001_9", "P", 9}}},
                           {"001_b", "Phone", {{"000_12", "Inbox", 12}}}};
  ASSERT_TRUE(menus.render("/opt/a \"b\" $c 100%", g).ok());
  std::string first = slurp(menus.dolphin_folder() / "app.nuvok.desktop.send-000.desktop");
  EXPECT_NE(first.find("X-KDE-Submenu=\\sR&&D\\\\lab\n"), std::string::npos) << first;
  EXPECT_NE(first.find("Name=Docs %f\\n\n"), std::string::npos) << first;
  EXPECT_NE(first.find("Exec=\"/opt/a \\\\\"b\\\\\" \\\\$c 100%%\" --send 7 %F\n"), std::string::npos) << first;
  std::string second = slurp(menus.dolphin_folder() / "app.nuvok.desktop.send-001.desktop");
  EXPECT_EQ(second.find("X-KDE-Submenu"), std::string::npos);
  EXPECT_NE(second.find("Name=Phone\n"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat((menus.dolphin_folder() / "app.nuvok.desktop.send-001.desktop").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
}

TEST(FileManagerMenus, NemoActionsForSelectionAndBackground) {
  TempDir tmp;
  FileManagerMenus menus(tmp / "share");
  std::vector<SendGroup> g{{"000_a", "100% Laptop", {{"000_7", "Docs\\x", 7}, {"001_9", "P", 9}}},
                           {"002_b", "Phone", {{"000_12", "Inbox", 12}}}};
  ASSERT_TRUE(menus.render("/opt/it's 5%/nuvok", g).ok());
  std::string selection = slurp(menus.nemo_folder() / "app.nuvok.desktop.send-000-000.nemo_action");
  EXPECT_NE(selection.find("Name=Nu-Vok \xE2\x96\xB8 100%% Laptop \xE2\x96\xB8 Docs\\\\x\n"), std::string::npos) << selection;
  EXPECT_NE(selection.find("Exec='/opt/it'\\\\''s 5%%/nuvok' --send 7 %F\nSelection=notnone\n"), std::string::npos)
      << selection;
  std::string background = slurp(menus.nemo_folder() / "app.nuvok.desktop.send-002-000-background.nemo_action");
  EXPECT_NE(background.find("Name=Nu-Vok \xE2\x96\xB8 Phone\n"), std::string::npos) << background;
  EXPECT_NE(background.find(" --send 12 %P\nSelection=none\n"), std::string::npos) << background;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(menus.nemo_folder()), {}), 6);
}

TEST(FileManagerMenus, RenderReplacesAndRemoveKeepsForeignEntries) {
  TempDir tmp;
  FileManagerMenus menus(tmp / "share");
  spit(menus.dolphin_folder() / "someone-else.desktop", "x");
  ASSERT_TRUE(menus.render("/bin/true", groups()).ok());
  ASSERT_TRUE(menus.render("/bin/true", {{"000_z", "Only", {{"000_1", "One", 1}}}}).ok());
  EXPECT_FALSE(std::filesystem::exists(menus.nautilus_folder() / "Laptop"));
  EXPECT_FALSE(std::filesystem::exists(menus.dolphin_folder() / "app.nuvok.desktop.send-001.desktop"));
  EXPECT_TRUE(std::filesystem::exists(menus.nautilus_folder() / "Only"));
  menus.remove();
  EXPECT_FALSE(std::filesystem::exists(menus.nautilus_folder()));
  EXPECT_FALSE(std::filesystem::exists(menus.dolphin_folder() / "app.nuvok.desktop.send-000.desktop"));
  EXPECT_TRUE(std::filesystem::exists(menus.dolphin_folder() / "someone-else.desktop"));
  EXPECT_TRUE(std::filesystem::is_empty(menus.nemo_folder()));
  // A file where a folder must go.
  spit(tmp / "blocked/nautilus", "x");
  FileManagerMenus blocked(tmp / "blocked");
  EXPECT_EQ(blocked.render("/bin/true", groups()).error(),
            "create " + (tmp / "blocked/nautilus/scripts/Nu-Vok").string() + ": Not a directory (os error 20)");
}

TEST(DesktopEntryText, ExecArgumentAndStringEscapes) {
  EXPECT_EQ(desktop_entry_exec_argument("/a b/c"), "\"/a b/c\"");
  EXPECT_EQ(desktop_entry_exec_argument("a\"b`c$d\\e%f"), "\"a\\\\\"b\\\\`c\\\\$d\\\\\\\\e%%f\"");
  EXPECT_EQ(desktop_entry_string(" a\tb\\c\x01"), "\\sa\\tb\\\\c");
  EXPECT_EQ(shell_single_quote("it's"), "'it'\\''s'");
}

}  // namespace
}  // namespace nuvok
