#pragma once
// A time mark for the start-up benchmark (bench/shell_bench.sh): with QB_BENCH_MARKS set in
// the environment, the shell prints "qb-bench first-paint <unix ms>" to standard error once
// its page has loaded and two frames have been drawn. The bare baseline window prints the
// same mark at the same point. With QB_BENCH_MARKS=timing it also prints each load event and
// then the page's own timeline ("qb-bench page-timing <json>"), to find where a slow start
// went. Without the variable nothing is watched or printed.
#include <webkit2/webkit2.h>

namespace qb::shell {

void watch_first_paint_if_asked(WebKitWebView* view);

} // namespace qb::shell
