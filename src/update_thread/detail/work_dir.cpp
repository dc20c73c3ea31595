#include "update_thread/detail/work_dir.h"

#include <openssl/rand.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace zk {

std::string random_hex_name(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) return {};
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char b : raw) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

std::filesystem::path create_work_directory(const std::filesystem::path& parent, std::error_code& ec) {
  ec.clear();
  std::filesystem::path base = parent.empty() ? std::filesystem::temp_directory_path(ec) : parent;
  if (ec) return {};
  std::string name = random_hex_name(32);
  if (name.empty()) {
    ec = std::make_error_code(std::errc::io_error);
    return {};
  }
  std::filesystem::path dir = base / name;
  // mkdir, not create_directories: an existing directory of that name is an error.
  if (::mkdir(dir.c_str(), 0700) != 0) {
    ec.assign(errno, std::system_category());
    return {};
  }
  return dir;
}

}  // namespace zk
