// A plain A* over a classified grid, the baseline of bench/raster_route: 8 neighbours, the
// same class costs and diagonal rule as the page's router, an octile heuristic and
// std::priority_queue. It reads the grid the page wrote and prints one JSON line.
//
//   qb_bench_raster_route GRID_FILE RUNS
//
// The file: one text line "cols rows cell_m sx sy gx gy", one line of the 7 class costs
// ("inf" for impassable), then cols × rows bytes of class indices, row by row.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <queue>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Grid {
    int cols = 0, rows = 0;
    double cell_m = 0;
    int start = 0, goal = 0;
    double costs[7] = {};
    std::vector<unsigned char> classes;
};

bool read_grid(const char* path, Grid& g)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    std::getline(in, line);
    int sx, sy, gx, gy;
    std::istringstream(line) >> g.cols >> g.rows >> g.cell_m >> sx >> sy >> gx >> gy;
    std::getline(in, line);
    std::istringstream costs(line);
    for (double& c : g.costs) {
        std::string word;
        costs >> word;
        c = word == "inf" ? std::numeric_limits<double>::infinity() : std::stod(word);
    }
    g.start = sy * g.cols + sx;
    g.goal = gy * g.cols + gx;
    g.classes.resize(static_cast<size_t>(g.cols) * g.rows);
    in.read(reinterpret_cast<char*>(g.classes.data()), static_cast<std::streamsize>(g.classes.size()));
    return static_cast<size_t>(in.gcount()) == g.classes.size();
}

struct Result {
    double cost = std::numeric_limits<double>::infinity();
    long expansions = 0;
};

Result astar(const Grid& g)
{
    const int n = g.cols * g.rows;
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> cell_cost(n), best(n, inf);
    std::vector<unsigned char> closed(n, 0);
    double min_cost = inf;
    for (double c : g.costs) min_cost = std::min(min_cost, c);
    for (int i = 0; i < n; ++i) cell_cost[i] = g.costs[g.classes[i]];
    const int gx = g.goal % g.cols, gy = g.goal / g.cols;
    const double root2 = std::sqrt(2.0);
    auto h = [&](int x, int y) {
        const double dx = std::abs(x - gx), dy = std::abs(y - gy);
        return (dx > dy ? dx + (root2 - 1) * dy : dy + (root2 - 1) * dx) * g.cell_m * min_cost;
    };
    using Entry = std::pair<double, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
    best[g.start] = 0;
    open.emplace(h(g.start % g.cols, g.start / g.cols), g.start);
    Result r;
    while (!open.empty()) {
        const int cur = open.top().second;
        open.pop();
        if (closed[cur]) continue;
        if (cur == g.goal) {
            r.cost = best[cur];
            return r;
        }
        closed[cur] = 1;
        ++r.expansions;
        const int cx = cur % g.cols, cy = cur / g.cols;
        for (int oy = -1; oy <= 1; ++oy) {
            const int ny = cy + oy;
            if (ny < 0 || ny >= g.rows) continue;
            for (int ox = -1; ox <= 1; ++ox) {
                if (ox == 0 && oy == 0) continue;
                const int nx = cx + ox;
                if (nx < 0 || nx >= g.cols) continue;
                const int ni = ny * g.cols + nx;
                if (closed[ni]) continue;
                double c = cell_cost[ni];
                if (c == inf) continue;
                double step;
                if (ox != 0 && oy != 0) {
                    // No cutting between two blocked cells: the diagonal costs at least the
                    // cheaper of its side cells.
                    const double side = std::min(cell_cost[cy * g.cols + nx], cell_cost[ny * g.cols + cx]);
                    if (side == inf) continue;
                    c = std::max(c, side);
                    step = g.cell_m * root2 * c;
                } else {
                    step = g.cell_m * c;
                }
                const double t = best[cur] + step;
                if (t < best[ni]) {
                    best[ni] = t;
                    open.emplace(t + h(nx, ny), ni);
                }
            }
        }
    }
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: qb_bench_raster_route GRID_FILE RUNS\n");
        return 2;
    }
    Grid g;
    if (!read_grid(argv[1], g)) {
        std::fprintf(stderr, "cannot read the grid %s\n", argv[1]);
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[2]));
    std::string times;
    Result r;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        r = astar(g);
        const auto t1 = std::chrono::steady_clock::now();
        if (!times.empty()) times += ",";
        times += std::to_string(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::printf("{\"ms\":[%s],\"cost\":%.6f,\"expansions\":%ld}\n", times.c_str(), r.cost, r.expansions);
    return 0;
}
