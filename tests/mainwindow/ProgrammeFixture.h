#pragma once
// A site in a temporary tree for the tests that load the main window in this
// process: the lock and socket of the single-copy rule go to a private
// folder of the site, freed at the end of each test.
#include "../sitedata/SiteFixture.h"

#include "foundation/InstanceRule.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

class ProgrammeFixture : public SiteFixture {
protected:
    void SetUp() override
    {
        SiteFixture::SetUp();
        const std::string run = root + "/run";
        qputenv("TANDREL_RUNTIME_DIR", QByteArray::fromStdString(run));
        QDir().mkpath(QString::fromStdString(run));
        QFile::setPermissions(QString::fromStdString(run), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override
    {
        LibererInstance();
        qunsetenv("TANDREL_RUNTIME_DIR");
        SiteFixture::TearDown();
    }
};
