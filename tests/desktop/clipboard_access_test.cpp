#include "desktop/clipboard_access.h"

#include <gtest/gtest.h>

namespace nuvok {
namespace {

using namespace std::chrono_literals;
using Outcome = ClipboardBackend::Outcome;

class FakeClipboard : public ClipboardBackend {
 public:
  bool open() override {
    ++opens;
    if (opens <= busy_opens) return false;
    is_open = true;
    return true;
  }
  void close() override {
    ++closes;
    is_open = false;
  }
  Outcome set_text(const std::string& utf8) override {
    if (set_outcome == Outcome::Done) text = utf8;
    return set_outcome;
  }
  Outcome get_text(std::optional<std::string>& out) override {
    out = text;
    return get_outcome;
  }
  int busy_opens = 0, opens = 0, closes = 0;
  bool is_open = false;
  Outcome set_outcome = Outcome::Done, get_outcome = Outcome::Done;
  std::optional<std::string> text;
};

struct Sleeps {
  std::vector<std::chrono::milliseconds> waits;
  SleepFor fn() {
    return [this](std::chrono::milliseconds d) { waits.push_back(d); };
  }
};

std::string read_error(FakeClipboard& cb) {
  Sleeps s;
  auto r = clipboard_read_text(cb, s.fn());
  if (auto* e = std::get_if<ClipboardError>(&r)) return clipboard_error_text(*e);
  return "text:" + std::get<std::string>(r);
}

TEST(ClipboardAccess, OpeningRetriesSixTimesFiveMillisecondsApart) {
  FakeClipboard held;
  held.busy_opens = 100;
  Sleeps s;
  auto error = clipboard_set_text(clipboard_open_for_write(held, s.fn()), "x");
  ASSERT_TRUE(error);
  EXPECT_EQ(clipboard_error_text(*error), "The native clipboard is not accessible due to being held by another party.");
  EXPECT_EQ(held.opens, 6);
  EXPECT_EQ(s.waits, std::vector<std::chrono::milliseconds>(5, 5ms));
  EXPECT_EQ(held.closes, 0);  // a failed opening is never closed
  EXPECT_FALSE(held.text);

  FakeClipboard released;
  released.busy_opens = 5;
  Sleeps s2;
  EXPECT_FALSE(clipboard_set_text(clipboard_open_for_write(released, s2.fn()), "late"));
  EXPECT_EQ(released.opens, 6);
  EXPECT_EQ(released.text, "late");
  EXPECT_EQ(released.closes, 1);
}

TEST(ClipboardAccess, ReadOutcomesAndTexts) {
  FakeClipboard cb;
  EXPECT_EQ(read_error(cb), "The clipboard contents were not available in the requested format or the clipboard is empty.");
  cb.text = "";
  EXPECT_EQ(read_error(cb), "text:");
  cb.text = std::string("a\r\nb\0c", 6);
  EXPECT_EQ(read_error(cb), "text:a\r\nb");
  cb.text = "\xF0\x9F\x98\x80 \xD9\x85";
  EXPECT_EQ(read_error(cb), "text:\xF0\x9F\x98\x80 \xD9\x85");
  cb.text = "\xC3\x28";
  EXPECT_EQ(read_error(cb),
            "The image or the text that was about the be transferred to/from the clipboard could not be converted to "
            "the appropriate format.");
  cb.get_outcome = Outcome::Busy;
  EXPECT_EQ(read_error(cb), "The native clipboard is not accessible due to being held by another party.");
  cb.get_outcome = Outcome::Failed;
  EXPECT_EQ(read_error(cb), "The clipboard contents were not available in the requested format or the clipboard is empty.");
  EXPECT_EQ(cb.opens, cb.closes);
  EXPECT_FALSE(cb.is_open);
}

TEST(ClipboardAccess, WriteFailuresAndClose) {
  FakeClipboard cb;
  Sleeps s;
  cb.set_outcome = Outcome::Failed;
  auto error = clipboard_set_text(clipboard_open_for_write(cb, s.fn()), "x");
  ASSERT_TRUE(error);
  EXPECT_EQ(clipboard_error_text(*error),
            "Unknown error while interacting with the clipboard: Could not place the specified text to the clipboard");
  cb.set_outcome = Outcome::Busy;
  error = clipboard_set_text(clipboard_open_for_write(cb, s.fn()), "x");
  EXPECT_EQ(error->kind, ClipboardError::Kind::HeldByOtherParty);
  EXPECT_EQ(cb.closes, 2);
  EXPECT_TRUE(s.waits.empty());
}

}  // namespace
}  // namespace nuvok
