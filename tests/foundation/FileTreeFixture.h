#pragma once
// A temporary tree standing for the drives, the program folder and the log
// folder, with the run's kept state put back between tests.
#include "foundation/Folders.h"
#include "foundation/FormState.h"
#include "platform/paths/Paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class FileTreeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = dir.path().toStdString();
        QDir(dir.path()).mkpath("C");
        QDir(dir.path()).mkpath("prog");
        driveC(root + "/C");
        DossierApplication = "C:\\Prog\\";
        DossierSettings.clear();
        Log_Tech_Folder.clear();
        FrmSetupChargee = false;
        PbBAffichageInit = false;
        PbBQuitterApplication = PbBFermetureApplication = false;
        state::Frm_MainBis.ListeLogTemp.Clear();
    }
    void TearDown() override
    {
        DossierApplication.clear();
        DossierSettings.clear();
        Log_Tech_Folder.clear();
        platform::paths::SetTable(platform::paths::LoadTable(root + "/none", {}));
        ResetFolderCacheForTests();
    }

    // Drive C is the native FOLDER.
    void driveC(const std::string &folder) const
    {
        platform::paths::PathTable t;
        t.computerName = "PC1";
        t.drives['C'] = folder;
        t.defaultDriveRoot = root + "/prog/Lecteurs";
        platform::paths::SetTable(t);
        ResetFolderCacheForTests();
    }

    // The native path of a path under drive C.
    std::string onC(const std::string &rel) const { return root + "/C/" + rel; }

    void writeFile(const std::string &native, const std::string &bytes) const
    {
        QDir().mkpath(QString::fromStdString(native.substr(0, native.rfind('/'))));
        QFile f(QString::fromStdString(native));
        f.open(QIODevice::WriteOnly);
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    std::string readFile(const std::string &native) const
    {
        QFile f(QString::fromStdString(native));
        f.open(QIODevice::ReadOnly);
        return f.readAll().toStdString();
    }
    // A file of that size that takes no room.
    void sparse(const std::string &native, int64_t size)
    {
        int fd = ::open(native.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
    }
    static bool exists(const std::string &native) { return QFileInfo::exists(QString::fromStdString(native)); }
    static bool readOnly(const std::string &native)
    {
        struct stat st {};
        return ::stat(native.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
    }

    // The traced lines (before the options form is loaded they wait here).
    static const std::vector<std::string> &traces() { return state::Frm_MainBis.ListeLogTemp.items(); }
    static int tracesContaining(const std::string &part)
    {
        const auto &t = traces();
        return static_cast<int>(std::count_if(t.begin(), t.end(), [&](const std::string &l) {
            return l.find(part) != std::string::npos;
        }));
    }

    QTemporaryDir dir;
    std::string root;
};
