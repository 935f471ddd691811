/*
 * Puts the engine's global state back to a known start around each test, then lets the test drive
 * time by hand. The same reset runs in the constructor and the destructor, since these globals
 * outlive any one fixture. A test moves the manual clock, calls the tick itself, and counts lines
 * in the engine form's log list to see what happened.
 */
#pragma once
// A clean engine for each test: a new engine form, every flag and hook
// cleared, the options form as before loading, the
// initialisation finished, and a manual clock on 14/12/2026 at 10:00:00.
#include "engine/CrochetsMoteur.h"
#include "engine/Frm_MainBis.h"
#include "foundation/Clock.h"
#include "foundation/ErrorGuard.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Public.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QTime>
#include <algorithm>
#include <string>
#include <vector>

class EngineTest : public ::testing::Test {
protected:
    EngineTest() : clock_(QDateTime(QDate(2026, 12, 14), QTime(10, 0, 0)), 100000), scoped_(clock_)
    {
        Reset();
        // Must follow the reset, which clears this flag along with the others.
        PbBInitTerminee = true;
    }
    ~EngineTest() override
    {
        engine::DechargerFrm_MainBis();
        Reset();
    }

    static void Reset()
    {
        engine::DechargerFrm_MainBis();
        engine::ViderCrochets();
        state::FrmSetup = state::FrmSetupState{};
        PbBTracerTimers = PbBTracesSupplementaires = PbBRelanceNocturne = false;
        FrequenceVerificationConnexionSec = 0;
        // Goes back to the default hour, not to zero like the value above it.
        HeureRelanceNocturneSec = HeureRelanceNocturneParDefautSec;
        // Walks the flags by address. A global flag missing from this list would keep its value
        // from one test to the next.
        for (bool *f : {&PbBInProcessTimer01s, &PbBInProcessTimer_01_Source_DataGLIMx65,
                        &PbBInProcessTimer_02_Source_DataGLIMx66, &PbBInProcessTimer_03_Cible_DataArrival,
                        &PbBInProcessTimer_04_Source_SupprimerTraitement, &PbBLaunchTimer_01_Source_TraiterGLIMx65,
                        &PbBLaunchTimer_02_Source_TraiterGLIMx66, &PbBLaunchTimer_03_Cible_DataArrival,
                        &PbBLaunchTimer_04_Source_SupprimerTraitement, &PbBTraitementsEnCours, &ModeRelance,
                        &PbBQuitterApplication, &PbBFermetureApplication, &PbBQuitterParPersonne, &PbBInitTerminee,
                        &FrmSetupChargee})
            *f = false;
        PcyTimer03PasAvant = 0;
        PcyTimer03AuPlusTard = 0;
        PcyTimer01Reprise = 0;
        PcyTimer02Reprise = 0;
        PcyTimer03Reprise = 0;
        ChoixTaskDialog = 0;
        PiRadioTaskDialog = 0;
        TimingCheckGLIMA065 = QDateTime();
        DossierApplication.clear();
        Log_Tech_Folder.clear();
        state::Frm_MainBis.ListeLogTemp.Clear();
        state::FrmSetup.ListeLog.Clear();
        state::Frm_Main.ListeIncidents.Clear();
        PbTErreur = TErreur{};
    }

    // Calls the handler directly and leaves the clock alone, so move the clock first.
    static void Tick() { engine::Frm_MainBis().Timer01s_Timer(); }
    // Moves the clock to a moment (the tick follows).
    void At(const QDateTime &t) { clock_.advance(clock_.now().msecsTo(t)); }

    // How many log lines end with the text.
    static int Lignes(const std::string &texte)
    {
        // The size test comes first because the subtraction is unsigned: a line shorter than the
        // text would wrap round and make compare throw. With a 9-character line and a 3-character
        // text, the comparison starts at position 6.
        const auto &l = state::Frm_MainBis.ListeLogTemp.items();
        return static_cast<int>(std::count_if(l.begin(), l.end(), [&](const std::string &s) {
            return s.size() >= texte.size() && s.compare(s.size() - texte.size(), texte.size(), texte) == 0;
        }));
    }
    // Counts lines, not occurrences: a line holding the text twice counts once, and an empty text
    // matches every line.
    static int LignesContenant(const std::string &texte)
    {
        const auto &l = state::Frm_MainBis.ListeLogTemp.items();
        return static_cast<int>(
            std::count_if(l.begin(), l.end(), [&](const std::string &s) { return s.find(texte) != std::string::npos; }));
    }
    static int NbLignes() { return state::Frm_MainBis.ListeLogTemp.ListCount(); }

    // Keep this before the scoped clock, which is built from it and, members being destroyed in
    // reverse order, goes first.
    foundation::ManualClock clock_;
    foundation::ScopedClock scoped_;
};
