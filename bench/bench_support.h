// What the benchmarks share: running Google Benchmark and keeping each
// benchmark's time per item, and the CPU time of a child process.
#pragma once

#include <map>
#include <string>
#include <vector>

// Runs the registered benchmarks (the usual console report) and returns the
// CPU nanoseconds per item of each, by name.
std::map<std::string, double> RunBenchmarks(int argc, char** argv);

// Runs a command to its end and returns the CPU seconds it used (user and
// system), or a negative number when it could not run.
double ChildCpuSeconds(const std::vector<std::string>& command);
