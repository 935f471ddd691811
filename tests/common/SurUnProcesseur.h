#pragma once
// Locks taken while a SurUnProcesseur lives are listed on one processor, the
// first this process may run on: the fault shim's mode
// TANDREL_TEST_LOCKS_CHURN, given that processor, lets locks go that the
// kernel lists just before them.
#include <sched.h>

namespace tests {

class SurUnProcesseur {
public:
    SurUnProcesseur()
    {
        if (::sched_getaffinity(0, sizeof avant_, &avant_) != 0)
            return;
        while (!CPU_ISSET(processeur_, &avant_))
            ++processeur_;
        cpu_set_t un;
        CPU_ZERO(&un);
        CPU_SET(processeur_, &un);
        fixe_ = ::sched_setaffinity(0, sizeof un, &un) == 0;
    }
    ~SurUnProcesseur() { Liberer(); }
    SurUnProcesseur(const SurUnProcesseur &) = delete;
    SurUnProcesseur &operator=(const SurUnProcesseur &) = delete;

    bool fixe() const { return fixe_; }
    int processeur() const { return processeur_; }
    // Back to every processor it had; the children started meanwhile stay on the one.
    void Liberer()
    {
        if (fixe_)
            ::sched_setaffinity(0, sizeof avant_, &avant_);
        fixe_ = false;
    }

private:
    cpu_set_t avant_{};
    int processeur_ = 0;
    bool fixe_ = false;
};

} // namespace tests
