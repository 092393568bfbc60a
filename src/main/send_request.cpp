#include "main/send_request.h"

#include <charconv>
#include <filesystem>

namespace nuvok {
namespace {

// An optional sign, then decimal digits only, within the signed 64-bit range.
std::optional<int64_t> parse_folder_id(const std::string& text) {
  std::size_t pos = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    pos = 1;
  }
  if (pos == text.size()) return std::nullopt;
  for (std::size_t i = pos; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  // Parse with the sign so that the smallest value is reachable.
  std::string digits = (negative ? "-" : "") + text.substr(pos);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<SendRequest> parse_send_request(const std::vector<std::string>& args) {
  std::size_t i = 0;
  while (i < args.size() && args[i] != "--send") ++i;
  if (i + 1 >= args.size()) return std::nullopt;
  auto id = parse_folder_id(args[i + 1]);
  if (!id || i + 2 >= args.size()) return std::nullopt;
  return SendRequest{*id, std::vector<std::string>(args.begin() + static_cast<long>(i) + 2, args.end())};
}

bool wants_start_hidden(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "--hidden") return true;
  return false;
}

void resolve_sources_against(SendRequest& request, const std::string& working_folder) {
  if (working_folder.empty()) return;
  for (auto& source : request.source_paths) {
    std::filesystem::path p(source);
    if (!source.empty() && p.is_relative()) source = (std::filesystem::path(working_folder) / p).string();
  }
}

}  // namespace nuvok
