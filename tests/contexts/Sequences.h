#pragma once
// Golden datagram sequences of the change contexts as tables: one row per
// context and operation on a small fixture, the messages between the begin
// and the end message written as the recording sender sums them up.
#include "ContextFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testing_contexts {

struct Sequence {
    const char *nom;
    engine::ContexteEnvoi contexte;
    int16_t operation;
    std::string cle;
    std::vector<std::string> corps; // between begin and end
};

// A context fixture that runs tables of sequences.
class SequencesTest : public ContexteTest {
protected:
    // Runs each row on link 1 and compares the whole bracket; every change closes.
    void Verifier(const std::vector<Sequence> &sequences)
    {
        for (const Sequence &s : sequences) {
            const engine::AppelContexte appel = Lancer(s.contexte, s.operation, s.cle);
            std::vector<std::string> attendus{kBegin};
            attendus.insert(attendus.end(), s.corps.begin(), s.corps.end());
            attendus.push_back(Fin(static_cast<int>(s.corps.size())));
            EXPECT_EQ(envoi.Resumes(), attendus) << s.nom;
            EXPECT_FALSE(appel.Abandon) << s.nom;
        }
    }
    // Runs one call and answers it.
    engine::AppelContexte Lancer(engine::ContexteEnvoi contexte, int16_t operation, const std::string &cle)
    {
        envoi.envois.clear();
        engine::AppelContexte appel = Appel(operation, cle);
        contexte(appel);
        return appel;
    }
};

} // namespace testing_contexts
