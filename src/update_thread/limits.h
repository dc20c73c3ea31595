// Bounds on what an update server may make the updater take in. The defaults
// are far beyond any real bundle; past any of them the update (or the version
// check) fails instead of filling the disk, the memory or the thread's time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zk {

struct UpdateLimits {
  std::uint64_t max_archive_bytes = std::uint64_t{1} << 30;   // the download, 1 GiB
  std::uint64_t max_unpacked_bytes = std::uint64_t{4} << 30;  // sum of file sizes, 4 GiB
  std::uint64_t max_entries = 200'000;
  std::size_t max_entry_path_bytes = 4096;
  std::size_t max_version_bytes = 256;  // a longer version body is no answer
  // A transfer slower than this for this long ends, on every request; the
  // archive download measures it over a sliding window (see TransferLimits).
  long low_speed_bytes_per_second = 1024;
  long low_speed_seconds = 30;
  // The archive download also ends after this plus its size (announced, else
  // max_archive_bytes) at the floor rate: 8 MiB at 1 KiB/s, 8,252 s.
  long download_deadline_grace_seconds = 60;
  long version_check_deadline_seconds = 60;  // the whole version check
};

}  // namespace zk
