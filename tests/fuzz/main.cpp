// One program for every fuzz target: QB_FUZZ_TARGET names the one to run (tests/run.d/25-fuzz.sh
// runs each for a few seconds over its corpus, tests/fuzz/NAME/corpus).
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "targets.hpp"

namespace {
qb::fuzz::Target chosen = nullptr;
}

void qb::fuzz::expect(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "qb_fuzz: a check failed: %s\n", what);
        std::abort();
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* name = std::getenv("QB_FUZZ_TARGET");
    for (const auto& e : qb::fuzz::kTargets)
        if (name && e.name == name)
            chosen = e.run;
    if (!chosen) {
        std::fprintf(stderr, "qb_fuzz: QB_FUZZ_TARGET must name one of:");
        for (const auto& e : qb::fuzz::kTargets)
            std::fprintf(stderr, " %.*s", int(e.name.size()), e.name.data());
        std::fprintf(stderr, "\n");
        std::exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return chosen(data, size);
}
