// zarnok-check-includes <target_graph.txt> <source-root>
//
// Holds the includes to the dependencies CMake declares. A file under src/
// may include its own target's headers and the public headers of the targets
// its folder's target links directly; headers under a detail/ folder are its
// target's own. Tests, benchmarks and fuzz targets may include any header,
// detail/ ones too, of what they link, directly or through other targets.
// A public header (one not under detail/) includes no detail/ header, not
// even its own target's: whatever it includes, its includers get too.
// The engine/engine.h umbrella is for tests and benchmarks only.
//
// The graph comes from the configure step (zarnok_write_target_graph); a line
// is "<target> <type> <source dir> <linked zarnok_* targets>...". Prints one
// line per include that crosses an undeclared boundary and exits 1, or a
// summary and 0.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Target {
  std::string type;
  std::string dir;
  std::vector<std::string> deps;
};

struct Graph {
  std::map<std::string, Target> targets;
  std::map<std::string, std::vector<std::string>> by_dir;  // source dir -> targets
  std::map<std::string, std::string> module_dirs;          // src/... folder -> library
};

bool read_graph(const fs::path& file, Graph& graph) {
  std::ifstream in(file);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name;
    Target target;
    if (!(words >> name >> target.type >> target.dir)) continue;
    for (std::string dep; words >> dep;) target.deps.push_back(dep);
    graph.by_dir[target.dir].push_back(name);
    if (target.type == "STATIC_LIBRARY" && target.dir.starts_with("src/")) {
      graph.module_dirs[target.dir] = name;
    }
    graph.targets.emplace(name, std::move(target));
  }
  return true;
}

// The library whose folder holds `path` (relative to the root), or "".
std::string module_of(const Graph& graph, std::string path) {
  while (!path.empty()) {
    if (auto it = graph.module_dirs.find(path); it != graph.module_dirs.end()) return it->second;
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) break;
    path.resize(slash);
  }
  return {};
}

// The nearest folder at or above `dir` that defines targets.
const std::vector<std::string>* owners_of(const Graph& graph, std::string dir) {
  while (!dir.empty()) {
    if (auto it = graph.by_dir.find(dir); it != graph.by_dir.end()) return &it->second;
    const auto slash = dir.rfind('/');
    if (slash == std::string::npos) break;
    dir.resize(slash);
  }
  return nullptr;
}

void add_closure(const Graph& graph, const std::string& name, std::set<std::string>& out) {
  if (!out.insert(name).second) return;
  if (auto it = graph.targets.find(name); it != graph.targets.end()) {
    for (const auto& dep : it->second.deps) add_closure(graph, dep, out);
  }
}

std::string include_of(const std::string& line) {
  std::size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] != '#') return {};
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || line.compare(i, 7, "include") != 0) return {};
  const auto open = line.find('"', i + 7);
  if (open == std::string::npos) return {};
  const auto close = line.find('"', open + 1);
  if (close == std::string::npos) return {};
  return line.substr(open + 1, close - open - 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <target_graph.txt> <source-root>\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[2];
  Graph graph;
  if (!read_graph(argv[1], graph)) {
    std::fprintf(stderr, "zarnok-check-includes: cannot read %s\n", argv[1]);
    return 2;
  }

  int files = 0, checked = 0, faults = 0;
  for (const char* top : {"src", "tests", "bench", "fuzz", "tools"}) {
    if (!fs::is_directory(root / top)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".in")) continue;
      const std::string rel = entry.path().lexically_relative(root).generic_string();
      const std::string dir = fs::path(rel).parent_path().generic_string();
      const auto* owners = owners_of(graph, dir);
      if (owners == nullptr) continue;  // not part of this build (e.g. fuzz/ without its preset)
      const bool in_src = rel.starts_with("src/");
      const bool public_header = ext == ".h" && rel.find("/detail/") == std::string::npos;

      std::set<std::string> own(owners->begin(), owners->end());
      std::set<std::string> allowed;
      for (const auto& name : own) {
        if (in_src) {
          allowed.insert(name);
          for (const auto& dep : graph.targets.at(name).deps) allowed.insert(dep);
        } else {
          add_closure(graph, name, allowed);
        }
      }

      ++files;
      std::ifstream in(entry.path());
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        const std::string header = include_of(line);
        if (header.empty()) continue;
        // Same lookup order as the compiler: src/ first, then the includer's
        // own folder and tests/ (test helpers), then generated headers, which
        // belong to the folder they are named after.
        if (!fs::exists(root / "src" / header) &&
            (fs::exists(entry.path().parent_path() / header) || fs::exists(root / "tests" / header) || !in_src)) {
          continue;
        }
        const std::string target = module_of(graph, "src/" + fs::path(header).parent_path().generic_string());
        ++checked;
        const auto where = rel + ":" + std::to_string(number) + ": ";
        if (target.empty()) {
          std::printf("%s\"%s\" belongs to no library target\n", where.c_str(), header.c_str());
          ++faults;
        } else if (!allowed.contains(target)) {
          std::printf("%s\"%s\" is in %s, which %s does not link\n", where.c_str(), header.c_str(), target.c_str(),
                      owners->front().c_str());
          ++faults;
        } else if (in_src && header == "engine/engine.h") {
          // The umbrella pulls in the whole ECS core; library code says what it uses.
          std::printf("%s\"engine/engine.h\" is for tests and benchmarks; include the headers used\n", where.c_str());
          ++faults;
        } else if (in_src && !own.contains(target) && header.find("/detail/") != std::string::npos) {
          std::printf("%s\"%s\" is private to %s\n", where.c_str(), header.c_str(), target.c_str());
          ++faults;
        } else if (in_src && public_header && header.find("/detail/") != std::string::npos) {
          // A public header that includes a private one hands it to every includer.
          std::printf("%s\"%s\" is private: a public header must not include it\n", where.c_str(), header.c_str());
          ++faults;
        }
      }
    }
  }
  if (faults > 0) {
    std::printf("include check: %d undeclared include(s)\n", faults);
    return 1;
  }
  std::printf("include check: %d files, %d includes of our libraries, all declared\n", files, checked);
  return 0;
}
