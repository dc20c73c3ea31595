// Scratch directories for the fuzz targets that touch the file system.
//
//   confine_to_scratch(argc, argv)   the scratch directory; from then on the
//                                    process may write only beneath it and
//                                    beneath libFuzzer's own output directories
//   open_up(dir)                     every directory below readable again
//   empty_directory(dir)             removes everything inside `dir`, whatever
//                                    modes the fuzzed input gave it
//
// Inputs describe arbitrary entry names and link targets: if a path rule under
// test were wrong, an unconfined run would write wherever the input pointed.
// Landlock makes such writes fail instead.
#pragma once

#include <filesystem>

namespace zk::fuzz {

// The scratch directory is $ZARNOK_FUZZ_SCRATCH (made by scripts/fuzz-smoke,
// which also removes it) or a new one under the temporary directory. Aborts
// when the kernel cannot confine the process: an unconfined run is not safe.
std::filesystem::path confine_to_scratch(int argc, char** argv);

void empty_directory(const std::filesystem::path& dir);

// Gives the owner read, write and search permission on `dir` and every
// directory below it (links are not followed), so that a check can walk it.
void open_up(const std::filesystem::path& dir);

// Nothing logged while fuzzing: the updater warns about every skipped entry.
void silence_log();

}  // namespace zk::fuzz
