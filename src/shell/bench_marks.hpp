#pragma once
// A time mark for the start-up benchmark (bench/shell_bench.sh): with QB_BENCH_MARKS set in
// the environment, the shell prints "qb-bench first-paint <unix ms>" to standard error once
// its page has loaded and two frames have been drawn. The bare baseline window prints the
// same mark at the same point. With QB_BENCH_MARKS=timing it also prints each load event and
// then the page's own timeline ("qb-bench page-timing <json>"), to find where a slow start
// went; each later load (the page loaded again after its web process ended) prints its load
// events too, and the end of a web process is marked ("qb-bench web-process-ended <unix ms>"). Without the variable nothing is watched or printed.
// QB_BENCH_PAGE_SCRIPT names a file of script that runs at the start of every document of the
// page (the top frame, our origin), before the page's own: what a bench records in a page
// from its first moment, where a WebDriver session is not there yet.
#include <webkit2/webkit2.h>

namespace qb::shell {

void watch_first_paint_if_asked(WebKitWebView* view);
void add_bench_script_if_asked(WebKitUserContentManager* content);

} // namespace qb::shell
