// The message a second launch sends to the running instance: its working folder
// and its arguments, each as a length-prefixed field, so any byte may appear.
//
// Layout: "NVK1", u32 field count, then per field u32 length and the bytes
// (little endian). The first field is the working folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nuvok {

struct Handover {
  std::string working_folder;
  std::vector<std::string> args;
  bool operator==(const Handover&) const = default;
};

inline constexpr std::size_t kMaxHandoverBytes = 4u << 20;  // 4 MiB
inline constexpr std::size_t kMaxHandoverFields = 65536;

std::string encode_handover(const Handover& h);

// TooLarge: a well-formed frame over the caps (too many or too long arguments).
enum class DecodeState { NeedMore, Done, Invalid, TooLarge };
struct DecodeResult {
  DecodeState state;
  Handover handover;    // when Done
  std::size_t consumed = 0;
};
// Decodes from the start of `buffer`; NeedMore until a whole frame is there.
// Frames with a bad tag or no field are Invalid; frames over the caps TooLarge.
DecodeResult decode_handover(const std::string& buffer);

}  // namespace nuvok
