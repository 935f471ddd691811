#pragma once
// The program's benchmark and its bare twin run in turns, the first of the
// two alternating from round to round (so that the machine's drift weighs on
// both alike); the ratio compares the medians of the rounds' real times per
// iteration. Each round is one run of Google Benchmark's own, so a
// --benchmark_filter given on the command line is not used.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

struct Paire {
    std::string nom;       // what both do, for the closing lines
    std::string programme; // the name given to the program's benchmark
    std::string nu;        // and to its bare twin
};

// Shows every run as the console does (its context once) and keeps each
// benchmark's real times per iteration.
class Releve : public benchmark::ConsoleReporter {
public:
    bool ReportContext(const Context &c) override
    {
        if (contexte_)
            return true;
        contexte_ = true;
        return ConsoleReporter::ReportContext(c);
    }
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
                temps_[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
                unites_[r.run_name.function_name] = benchmark::GetTimeUnitString(r.time_unit);
            }
    }
    // The median of a benchmark's times (0 when it never ran) and its unit.
    std::pair<double, std::string> Mediane(const std::string &nom) const
    {
        const auto t = temps_.find(nom);
        if (t == temps_.end() || t->second.empty())
            return {0, ""};
        std::vector<double> v = t->second;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, unites_.at(nom)};
    }

private:
    bool contexte_ = false;
    std::map<std::string, std::vector<double>> temps_;
    std::map<std::string, std::string> unites_;
};

// Runs each pair TOURS rounds in turns, then prints for each the two medians
// and their ratio beside the goal BUT.
inline void Entrelacer(const std::vector<Paire> &paires, int tours, double but)
{
    Releve releve;
    for (const Paire &p : paires)
        for (int t = 0; t < tours; ++t)
            for (const std::string *nom : t % 2 ? std::vector{&p.nu, &p.programme} : std::vector{&p.programme, &p.nu})
                benchmark::RunSpecifiedBenchmarks(&releve, "^" + *nom + "(/|$)");
    std::printf("\n");
    for (const Paire &p : paires) {
        const auto [programme, unite] = releve.Mediane(p.programme);
        const double nu = releve.Mediane(p.nu).first;
        std::printf("%s (medians of %d rounds, interleaved): program %.1f %s, bare %.1f %s, ratio %.2f (goal: at "
                    "most %.2f)\n",
                    p.nom.c_str(), tours, programme, unite.c_str(), nu, unite.c_str(), nu > 0 ? programme / nu : 0.0,
                    but);
    }
}

} // namespace bench
