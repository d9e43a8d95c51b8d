// CString and CStringList against std::string and std::list doing the same
// work. Run a Release build; compare the pairs side by side:
//   copy:    CopyCString64      vs CopyStdString64      (aim: <= 0.5)
//   format:  FormatCString*     vs FormatSnprintf*      (aim: <= 1.5)
//   append:  AddTailCStringList vs PushBackStdList      (aim: <= 1.0)
//            (and the same with the teardown timed: ...AndFree...)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <list>
#include <string>
#include <vector>

#include "mx/mxplex.h"
#include "mx/mxstr.h"

namespace {

const std::string kText64(64, 'n');

void CopyCString64(benchmark::State& state) {
  const CString source(kText64.c_str());
  for (auto _ : state) {
    CString copy(source);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(CopyCString64);

void CopyStdString64(benchmark::State& state) {
  const std::string source(kText64);
  for (auto _ : state) {
    std::string copy(source);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(CopyStdString64);

// std::string counterpart of Format: snprintf into a stack buffer, then
// the string.
template <class... Args>
std::string StdFormat(const char* format, Args... args) {
  char buffer[1024];
  int n = std::snprintf(buffer, sizeof buffer, format, args...);
  return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

void FormatCStringTraceName(benchmark::State& state) {
  for (auto _ : state) {
    CString s;
    s.Format("%s(%u)", ".\\vtrosterutil", 1234u);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(FormatCStringTraceName);

void FormatSnprintfTraceName(benchmark::State& state) {
  for (auto _ : state) {
    std::string s = StdFormat("%s(%u)", ".\\vtrosterutil", 1234u);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(FormatSnprintfTraceName);

void FormatCStringReportLine(benchmark::State& state) {
  for (auto _ : state) {
    CString s;
    s.Format("\"%s\",\"%s\",%s", "vtnode-000123", "host-0123.example.net", "1");
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(FormatCStringReportLine);

void FormatSnprintfReportLine(benchmark::State& state) {
  for (auto _ : state) {
    std::string s = StdFormat("\"%s\",\"%s\",%s", "vtnode-000123",
                              "host-0123.example.net", "1");
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(FormatSnprintfReportLine);

void FormatCStringLabel(benchmark::State& state) {
  for (auto _ : state) {
    CString s;
    s.Format("%-18s: ", "DomainName");
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(FormatCStringLabel);

void FormatSnprintfLabel(benchmark::State& state) {
  for (auto _ : state) {
    std::string s = StdFormat("%-18s: ", "DomainName");
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(FormatSnprintfLabel);

constexpr int kElements = 1000000;

// Node identifiers as the framework hands them out ("vtnode-000001", short
// enough for std::string's inline buffer) and report lines (too long for it).
std::vector<std::string> Texts(bool longText) {
  std::vector<std::string> texts;
  texts.reserve(1024);
  for (int i = 0; i < 1024; ++i) {
    char buffer[96];
    if (longText) {
      std::snprintf(buffer, sizeof buffer,
                    "\"vtnode-%06d\",\"host-%04d.example.net\",1", i, i);
    } else {
      std::snprintf(buffer, sizeof buffer, "vtnode-%06d", i);
    }
    texts.push_back(buffer);
  }
  return texts;
}

// Arg 0: identifiers, 1: report lines. The timed work is the appends; the
// list is torn down outside the timing (the ...AndFree pair times both).
void AddTailCStringList(benchmark::State& state) {
  const std::vector<std::string> texts = Texts(state.range(0) != 0);
  for (auto _ : state) {
    auto* list = new CStringList(10);
    for (int i = 0; i < kElements; ++i) list->AddTail(texts[i & 1023].c_str());
    benchmark::DoNotOptimize(list->GetCount());
    state.PauseTiming();
    delete list;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(AddTailCStringList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void PushBackStdList(benchmark::State& state) {
  const std::vector<std::string> texts = Texts(state.range(0) != 0);
  for (auto _ : state) {
    auto* list = new std::list<std::string>;
    for (int i = 0; i < kElements; ++i)
      list->push_back(texts[i & 1023].c_str());
    benchmark::DoNotOptimize(list->size());
    state.PauseTiming();
    delete list;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(PushBackStdList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void AddTailAndFreeCStringList(benchmark::State& state) {
  const std::vector<std::string> texts = Texts(state.range(0) != 0);
  for (auto _ : state) {
    CStringList list(10);
    for (int i = 0; i < kElements; ++i) list.AddTail(texts[i & 1023].c_str());
    benchmark::DoNotOptimize(list.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(AddTailAndFreeCStringList)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

void PushBackAndFreeStdList(benchmark::State& state) {
  const std::vector<std::string> texts = Texts(state.range(0) != 0);
  for (auto _ : state) {
    std::list<std::string> list;
    for (int i = 0; i < kElements; ++i) list.push_back(texts[i & 1023].c_str());
    benchmark::DoNotOptimize(list.size());
  }
  state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(PushBackAndFreeStdList)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
