// Text-mode streams cost one extra copy per write through the translating
// layer; these runs put a number on it next to plain stdio doing the same.
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/testenv.h"
#include "platform/textio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const std::string kLine(79, 'x');  // plus LF: an 80-byte trace-sized line
constexpr int kLines = 10000;

// One body serves both write runs, so they differ only in how the stream is opened. Opening and
// closing are timed too, and mode "w" empties the file on each pass, so it never grows from one
// iteration to the next.
void WriteLines(benchmark::State& state, bool text) {
  vtplat::TempDir dir;
  std::string path = dir.File("out.txt");
  std::string line = kLine + "\n";
  for (auto _ : state) {
    FILE* fp = text ? vt_fopen(path.c_str(), "wt")
                    : std::fopen(path.c_str(), "wb");
    for (int i = 0; i < kLines; ++i) std::fputs(line.c_str(), fp);
    std::fclose(fp);
  }
  // Counts the bytes handed to fputs, 80 * 10000 = 800,000 per iteration in either mode, so the
  // two rates compare directly even if a stream stores more.
  state.SetBytesProcessed(state.iterations() * kLines *
                          static_cast<int64_t>(line.size()));
}

void BM_WriteText_vt_fopen(benchmark::State& state) { WriteLines(state, true); }
void BM_WriteBinary_fopen(benchmark::State& state) { WriteLines(state, false); }

void ReadLines(benchmark::State& state, bool text) {
  vtplat::TempDir dir;
  std::string body;
  // Each stored line is 79 + 2 = 81 bytes, 810,000 in all; the file is built once, outside the
  // timing.
  for (int i = 0; i < kLines; ++i) body += kLine + "\r\n";
  dir.Write("in.txt", body);
  std::string path = dir.File("in.txt");
  // Longer than any line, so one fgets takes one whole line and n counts lines.
  char buf[512];
  for (auto _ : state) {
    FILE* fp = text ? vt_fopen(path.c_str(), "rt")
                    : std::fopen(path.c_str(), "rb");
    int n = 0;
    while (std::fgets(buf, sizeof buf, fp)) ++n;
    benchmark::DoNotOptimize(n);
    std::fclose(fp);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(body.size()));
}

void BM_ReadText_vt_fopen(benchmark::State& state) { ReadLines(state, true); }
void BM_ReadBinary_fopen(benchmark::State& state) { ReadLines(state, false); }

void BM_RegistryOpenQueryClose(benchmark::State& state) {
  vtplat::TempDir dir;
  dir.Write(
      "r.reg",
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\VtSuite\\CurrentVersion]\r\n"
      "\"DM FullPathName\"=\"/opt/vtsuite\"\r\n"
      "\"DomainName\"=\"FW1\"\r\n");
  // Set before the loop because the calls below take no file path; the variable is process-wide,
  // hence the unsetenv at the end.
  setenv("VTSUITE_REGISTRY", dir.File("r.reg").c_str(), 1);
  char buf[2048];
  for (auto _ : state) {
    HKEY k = nullptr;
    RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                  "SOFTWARE\\Corvane\\VtSuite\\CurrentVersion", 0, KEY_READ,
                  &k);
    // In and out: the query replaces the buffer size with the data size, so it is set afresh on
    // each pass.
    DWORD cb = sizeof buf;
    RegQueryValueExA(k, "DomainName", nullptr, nullptr,
                     reinterpret_cast<LPBYTE>(buf), &cb);
    RegCloseKey(k);
  }
  unsetenv("VTSUITE_REGISTRY");
}

// The key sits in the last of three sections, so a lookup has to get past the other two; the file
// does not change between passes.
void BM_IniIntLookup(benchmark::State& state) {
  vtplat::TempDir dir;
  dir.Write(
      "vtnm.ini",
      "[GENERAL]\r\nx=1\r\n[TRACE]\r\noriginal=0\r\nlevel=2\r\nsize=1024\r\n");
  std::string path = dir.File("vtnm.ini");
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        GetPrivateProfileIntA("TRACE", "size", 0, path.c_str()));
  }
}

BENCHMARK(BM_WriteText_vt_fopen);
BENCHMARK(BM_WriteBinary_fopen);
BENCHMARK(BM_ReadText_vt_fopen);
BENCHMARK(BM_ReadBinary_fopen);
BENCHMARK(BM_RegistryOpenQueryClose);
BENCHMARK(BM_IniIntLookup);

}  // namespace

BENCHMARK_MAIN();
