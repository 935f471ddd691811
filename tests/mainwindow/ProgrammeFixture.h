#pragma once
// A site in a temporary tree for the tests that load the main window in this
// process: the program folder C:\Prog\ with its settings folder, as a site
// has it; the lock of the single-copy rule goes there, freed at the end of
// each test.
#include "../sitedata/SiteFixture.h"

#include "foundation/InstanceRule.h"

#include <QDir>

class ProgrammeFixture : public SiteFixture {
protected:
    void SetUp() override
    {
        SiteFixture::SetUp();
        QDir().mkpath(QString::fromStdString(onC("Prog/Settings/VN3_Tools_Tandrel")));
    }
    void TearDown() override
    {
        LibererInstance();
        SiteFixture::TearDown();
    }
};
