#include "context_menu/menu_targets.h"

#include <stdexcept>
#include <vector>

#include "common/private_folder.h"

namespace nuvok {
namespace {

constexpr std::string_view kDevice = "struct MenuDevice";
constexpr std::string_view kFolder = "struct MenuFolder";

[[noreturn]] void fail(const std::string& text) { throw std::runtime_error(text); }

std::string invalid_length(std::size_t n, std::string_view expected) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

std::string with_three(std::string_view record) { return std::string(record) + " with 3 elements"; }

std::vector<MenuFolder> read_folders(const json& v) { return read_menu_folders_value(v); }

// Reads a list of records, each an object or a three-element array.
template <class T, class FromObject, class FromArray>
std::vector<T> read_list(const json& value, std::string_view record, FromObject from_object, FromArray from_array) {
  if (!value.is_array()) fail(invalid_type(value, "a sequence"));
  std::vector<T> out;
  out.reserve(value.size());
  for (const json& element : value) {
    if (element.is_object()) {
      out.push_back(from_object(element));
    } else if (element.is_array()) {
      out.push_back(from_array(element));
    } else {
      fail(invalid_type(element, record));
    }
  }
  return out;
}

}  // namespace

std::vector<MenuDevice> read_devices_argument(const json& value) {
  return read_list<MenuDevice>(value, kDevice, read_menu_device_value, read_menu_device_value_seq);
}

std::vector<MenuFolder> read_menu_folders_value(const json& value) {
  return read_list<MenuFolder>(value, kFolder, read_menu_folder_value, read_menu_folder_value_seq);
}

// Parsed objects keep their members in key byte order, which fixes which
// error wins when several members are wrong.
MenuDevice read_menu_device_value(const json& object) {
  MenuDevice d;
  bool has_id = false, has_name = false, has_folders = false;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& key = it.key();
    if (key == "folders") {
      if (has_folders) fail("duplicate field `folders`");
      d.folders = read_folders(*it);
      has_folders = true;
    } else if (key == "id") {
      if (has_id) fail("duplicate field `id`");
      d.id = read_string(*it);
      has_id = true;
    } else if (key == "name") {
      if (has_name) fail("duplicate field `name`");
      d.name = read_string(*it);
      has_name = true;
    }
  }
  if (!has_id) fail("missing field `id`");
  if (!has_name) fail("missing field `name`");
  if (!has_folders) fail("missing field `folders`");
  return d;
}

MenuFolder read_menu_folder_value(const json& object) {
  MenuFolder f;
  bool has_id = false, has_label = false, has_path = false;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& key = it.key();
    if (key == "id") {
      if (has_id) fail("duplicate field `id`");
      f.id = read_i64(*it);
      has_id = true;
    } else if (key == "label") {
      if (has_label) fail("duplicate field `label`");
      f.label = read_string(*it);
      has_label = true;
    } else if (key == "local_path") {
      if (has_path) fail("duplicate field `local_path`");
      f.local_path = read_string(*it);
      has_path = true;
    }
  }
  if (!has_id) fail("missing field `id`");
  if (!has_label) fail("missing field `label`");
  if (!has_path) fail("missing field `local_path`");
  return f;
}

MenuDevice read_menu_device_value_seq(const json& array) {
  const std::size_t n = array.size();
  const std::string three = with_three(kDevice);
  MenuDevice d;
  if (n == 0) fail(invalid_length(0, three));
  d.id = read_string(array[0]);
  if (n == 1) fail(invalid_length(1, three));
  d.name = read_string(array[1]);
  if (n == 2) fail(invalid_length(2, three));
  d.folders = read_folders(array[2]);
  if (n > 3) fail(invalid_length(n, "fewer elements in array"));
  return d;
}

MenuFolder read_menu_folder_value_seq(const json& array) {
  const std::size_t n = array.size();
  const std::string three = with_three(kFolder);
  MenuFolder f;
  if (n == 0) fail(invalid_length(0, three));
  f.id = read_i64(array[0]);
  if (n == 1) fail(invalid_length(1, three));
  f.label = read_string(array[1]);
  if (n == 2) fail(invalid_length(2, three));
  f.local_path = read_string(array[2]);
  if (n > 3) fail(invalid_length(n, "fewer elements in array"));
  return f;
}

namespace {

void put_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void indent(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

void write_string_field_json(std::string& out, int depth, std::string_view key, std::string_view value) {
  indent(out, depth);
  put_escaped(out, key);
  out += ": ";
  put_escaped(out, value);
}

void write_number_field_json(std::string& out, int depth, std::string_view key, int64_t value) {
  indent(out, depth);
  put_escaped(out, key);
  out += ": ";
  out += std::to_string(value);
}

void write_menu_folder_json(std::string& out, int depth, const MenuFolder& f) {
  indent(out, depth);
  out += '{';
  write_number_field_json(out, depth + 1, "id", f.id);
  out += ',';
  write_string_field_json(out, depth + 1, "label", f.label);
  out += ',';
  write_string_field_json(out, depth + 1, "local_path", f.local_path);
  indent(out, depth);
  out += '}';
}

void write_folders_field_json(std::string& out, int depth, const std::vector<MenuFolder>& folders) {
  indent(out, depth);
  out += "\"folders\": [";
  if (folders.empty()) {
    out += ']';
    return;
  }
  for (std::size_t i = 0; i < folders.size(); ++i) {
    write_menu_folder_json(out, depth + 1, folders[i]);
    if (i + 1 < folders.size()) out += ',';
  }
  indent(out, depth);
  out += ']';
}

void write_menu_device_json(std::string& out, int depth, const MenuDevice& d) {
  indent(out, depth);
  out += '{';
  write_string_field_json(out, depth + 1, "id", d.id);
  out += ',';
  write_string_field_json(out, depth + 1, "name", d.name);
  out += ',';
  write_folders_field_json(out, depth + 1, d.folders);
  indent(out, depth);
  out += '}';
}

}  // namespace

std::string write_menu_device_list_json(const std::vector<MenuDevice>& devices) {
  std::string out = "[";
  if (devices.empty()) return out + "]";
  for (std::size_t i = 0; i < devices.size(); ++i) {
    write_menu_device_json(out, 1, devices[i]);
    if (i + 1 < devices.size()) out += ',';
  }
  out += "\n]";
  return out;
}

Result<std::vector<MenuDevice>> read_menu_targets_json(std::string_view bytes) {
  // The JSON reader would skip a byte-order mark; the file must not have one.
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return make_error("byte-order mark");
  // A key written twice in one record makes the whole text invalid; the parsed
  // value would silently keep only one of them.
  std::vector<std::vector<std::string>> open_objects;
  bool repeated_key = false;
  auto watch = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: open_objects.emplace_back(); break;
      case json::parse_event_t::object_end: open_objects.pop_back(); break;
      case json::parse_event_t::key: {
        auto& keys = open_objects.back();
        const auto& key = parsed.get_ref<const std::string&>();
        for (const auto& k : keys) repeated_key |= (k == key);
        keys.push_back(key);
        break;
      }
      default: break;
    }
    return true;
  };
  json value;
  try {
    value = json::parse(bytes.begin(), bytes.end(), watch);
  } catch (const std::exception& e) {
    return make_error(e.what());
  }
  if (repeated_key) return make_error("duplicate field");
  try {
    return read_devices_argument(value);
  } catch (const std::exception& e) {
    return make_error(e.what());
  }
}

Result<std::filesystem::path> menu_targets_path(const std::filesystem::path& data_dir) {
  if (data_dir.empty()) return make_error("unknown path");
  if (Status s = create_private_folder(data_dir); !s) return make_error(s.error());
  return data_dir / "menu-targets.json";
}

}  // namespace nuvok
