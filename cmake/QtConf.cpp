// Writes to the file it is given the qt.conf built into the programs: the
// paths of the Qt they are built with, each as that Qt gives it with no
// qt.conf, so that Qt reads that one and never one beside the program or
// in its working folder, which whoever owns that folder, or starts the
// program there, would have written.
#include <QLibraryInfo>

#include <cstdio>

int main(int argc, char **argv)
{
    std::FILE *f = argc == 2 ? std::fopen(argv[1], "w") : nullptr;
    if (!f)
        return 1;
    const struct {
        QLibraryInfo::LibraryPath chemin;
        const char *cle;
    } chemins[] = {
        {QLibraryInfo::PrefixPath, "Prefix"},
        {QLibraryInfo::DocumentationPath, "Documentation"},
        {QLibraryInfo::HeadersPath, "Headers"},
        {QLibraryInfo::LibrariesPath, "Libraries"},
        {QLibraryInfo::LibraryExecutablesPath, "LibraryExecutables"},
        {QLibraryInfo::BinariesPath, "Binaries"},
        {QLibraryInfo::PluginsPath, "Plugins"},
        {QLibraryInfo::QmlImportsPath, "QmlImports"},
        {QLibraryInfo::ArchDataPath, "ArchData"},
        {QLibraryInfo::DataPath, "Data"},
        {QLibraryInfo::TranslationsPath, "Translations"},
        {QLibraryInfo::ExamplesPath, "Examples"},
        {QLibraryInfo::TestsPath, "Tests"},
        {QLibraryInfo::SettingsPath, "Settings"},
    };
    std::fprintf(f, "[Paths]\n");
    for (const auto &c : chemins)
        std::fprintf(f, "%s=%s\n", c.cle, QLibraryInfo::path(c.chemin).toUtf8().constData());
    return std::fclose(f) == 0 ? 0 : 1;
}
