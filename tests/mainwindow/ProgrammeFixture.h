#pragma once
// A site in a temporary tree for the tests that load the main window in this
// process: the lock of the single-copy rule goes to the site's settings
// folder, freed at the end of each test.
#include "../sitedata/SiteFixture.h"

#include "foundation/InstanceRule.h"

class ProgrammeFixture : public SiteFixture {
protected:
    void TearDown() override
    {
        LibererInstance();
        SiteFixture::TearDown();
    }
};
