#pragma once
// A clean run for each test: empty log buffers and incident list, closing
// flags down, no technical address, the log's run state forgotten, and a
// manual clock on today's date at 14:05:09.000 (so that the log's purge,
// which counts days from today, keeps the test's files).
#include "foundation/Clock.h"
#include "foundation/ErrorGuard.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Public.h"
#include "foundation/Lib_Systeme.h"
#include "foundation/MailSeam.h"
#include "foundation/WaitWithEvents.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QTime>

class FoundationTest : public ::testing::Test {
protected:
    FoundationTest()
        : clock_(QDateTime(QDate::currentDate(), QTime(14, 5, 9)), 1000), scoped_(clock_)
    {
        Reset();
    }
    ~FoundationTest() override
    {
        Reset();
        SetEnvoiDuMailHandler(nullptr);
    }

    static void Reset()
    {
        state::Frm_MainBis.ListeLogTemp.Clear();
        state::FrmSetup.ListeLog.Clear();
        state::FrmSetup.ListeLog.onChanged = nullptr;
        state::Frm_Main.ListeIncidents.Clear();
        state::Frm_Main.SetIncidentTabMark(false);
        PbBQuitterApplication = false;
        PbBFermetureApplication = false;
        foundation::ResetStop();
        PbBFeuilleModaleAffichee = false;
        PbSFeuilleModaleOrigine.clear();
        FrmSetupChargee = false;
        OS64Bits = false;
        Log_Tech_Folder.clear();
        PbSEmailsTechniques.clear();
        PbTErreur = TErreur{};
        TraceLogResetRunState();
    }

    // The lines waiting in the engine form's buffer.
    static const std::vector<std::string> &Temp() { return state::Frm_MainBis.ListeLogTemp.items(); }

    foundation::ManualClock clock_;
    foundation::ScopedClock scoped_;
};
