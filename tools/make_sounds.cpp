// zarnok-make-sounds [output-directory]
//
// Synthesises every sound the game plays into the output directory (default
// "assets"), as 16-bit mono WAV files under sounds/. The output is
// deterministic, so running it over the committed assets/ leaves git clean
// unless the sound code changed.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "audio/wav.h"
#include "sounds.h"

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: %s [output-directory]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out = argc == 2 ? argv[1] : "assets";
  int failures = 0;
  for (const zk::sounds::SoundAsset& asset : zk::sounds::all_sounds()) {
    const std::filesystem::path file = out / asset.path;
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    const std::vector<uint8_t> bytes = zk::encode_wav(asset.make());
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (ec || !f.flush()) {
      std::fprintf(stderr, "zarnok-make-sounds: cannot write %s\n", file.string().c_str());
      ++failures;
      continue;
    }
    std::printf("wrote %s\n", file.string().c_str());
  }
  return failures == 0 ? 0 : 1;
}
