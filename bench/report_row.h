#pragma once
// One row of the project's benchmark report (scripts/bench collects them from every bench):
// the figure, what was measured, the baseline it is held against (measured in the same run, or
// a fixed bound where the goal is one), their ratio and the goal. Printed after the bench's own
// output as one tab-separated line behind a marker, so the report never parses prose.

#include <cstdarg>
#include <cstdio>
#include <string>

inline std::string formatted(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

inline void reportRow(const std::string& figure, const std::string& measured,
                      const std::string& baseline, double ratio, const std::string& goal) {
    std::printf("@report\t%s\t%s\t%s\t%.2f\t%s\n", figure.c_str(), measured.c_str(),
                baseline.c_str(), ratio, goal.c_str());
    std::fflush(stdout);
}
