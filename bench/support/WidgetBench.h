#pragma once
// main() of a benchmark with widgets: one application on the offscreen platform (unless
// QT_QPA_PLATFORM names another), every benchmark run, then `after` before the application goes.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <functional>
#include <vector>

#include "BenchRatio.h"

namespace qzbench {

inline int RunWidgetBenchmarks(int& argc, char** argv, const std::function<void()>& after = {}) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (after) after();
    return 0;
}

// The same, printing each ratio to its baseline after the runs.
inline int RunWidgetBenchmarksWithRatios(int& argc, char** argv, const std::vector<Ratio>& ratios,
                                         const std::function<void()>& after = {},
                                         const std::function<void()>& before = {}) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (before) before();
    const int rc = RunWithRatios(argc, argv, ratios);
    if (after) after();
    return rc;
}

}  // namespace qzbench
