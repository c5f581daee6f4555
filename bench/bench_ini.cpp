// Cost of one lookup in a manifest of N blocklists: flat in N, because a lookup asks the
// file system for the file's stamp and reuses the parse of an unchanged file.
//
//   ManifestLookup/N   the version of every section of a manifest of N sections
//   TableRow/N         a whole table row: selection in settings.dat, version in the
//                      manifest, existence of the blocklist file
//   ManifestParse/N    reading and parsing the manifest afresh (linear in N), for scale
// per_lookup is the time of one lookup (one row, one parse).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/ini_cache.h"
#include "data/inifile.h"
#include "data/paths.h"
#include "data/table.h"

namespace {

namespace fs = std::filesystem;

// An application folder with a manifest of n sections, a selection of every third one and
// the files of every tenth.
class Folder {
  public:
    explicit Folder(int n) {
        char pattern[] = "/tmp/zr-bench-XXXXXX";
        folder_ = std::string(::mkdtemp(pattern)) + "/";
        fs::create_directories(folder_ + "blocklists");
        std::string manifest;
        std::string settings = "[general]\r\ncloseToTray=1\r\n[security]\r\ninterval=5\r\n";
        for (int i = 0; i < n; ++i) {
            std::string name = "blocklist-" + std::to_string(i);
            manifest += "[" + name + "]\r\nversion=" + std::to_string(201200000 + i) +
                        "\r\nurl=http://127.0.0.1/blocklists/" + name + "\r\n";
            if (i % 3 == 0) settings += name + "=1\r\n";
            if (i % 10 == 0) std::ofstream(folder_ + "blocklists/" + name) << "x";
            names_.push_back(std::move(name));
        }
        std::ofstream(zr::data::manifestPath(folder_), std::ios::binary) << manifest;
        std::ofstream(zr::data::settingsPath(folder_), std::ios::binary) << settings;
    }
    ~Folder() { fs::remove_all(folder_); }
    const std::string& path() const { return folder_; }
    const std::vector<std::string>& names() const { return names_; }

  private:
    std::string folder_;
    std::vector<std::string> names_;
};

void reportPerLookup(benchmark::State& state, std::size_t lookupsPerIteration) {
    const auto lookups = static_cast<double>(state.iterations() * lookupsPerIteration);
    state.SetItemsProcessed(static_cast<std::int64_t>(lookups));
    state.counters["per_lookup"] =
        benchmark::Counter(lookups, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void ManifestLookup(benchmark::State& state) {
    Folder folder(static_cast<int>(state.range(0)));
    const std::string manifest = zr::data::manifestPath(folder.path());
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (const std::string& name : folder.names()) {
            sum += zr::data::IniFile(manifest).readInteger(name, "version", 0);
        }
        benchmark::DoNotOptimize(sum);
    }
    reportPerLookup(state, folder.names().size());
}

void TableRow(benchmark::State& state) {
    Folder folder(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const std::string& name : folder.names()) {
            benchmark::DoNotOptimize(zr::data::computeRow(folder.path(), name));
        }
    }
    reportPerLookup(state, folder.names().size());
}

void ManifestParse(benchmark::State& state) {
    Folder folder(static_cast<int>(state.range(0)));
    const std::string manifest = zr::data::manifestPath(folder.path());
    for (auto _ : state) {
        zr::data::ini::forgetFile(manifest);
        benchmark::DoNotOptimize(zr::data::IniFile(manifest).sections());
    }
    reportPerLookup(state, 1);
}

BENCHMARK(ManifestLookup)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond);
BENCHMARK(TableRow)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond);
BENCHMARK(ManifestParse)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
