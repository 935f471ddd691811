// glimdb's inputs: its arguments, the records it reads on standard input,
// and the data file itself. Input: a first byte choosing the command and
// the file, then the extra arguments (one a line) and standard input,
// separated by the separator line. With the byte's high bit set, standard
// input becomes the bytes of the data file instead (a damaged file). The
// file argument is always a file of a scratch base, so nothing outside it
// is ever written.
#include "FuzzSupport.h"

#include "tools/glimdb/Glimdb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <sstream>

namespace {

std::unique_ptr<QTemporaryDir> g_base;

const char *const kCommandes[] = {"list", "insert", "delete", "check"};
const char *const kFichiers[] = {"GLIMA20.bt6", "GLIMA22.bt6", "GLIM065.bt6", "Abime.bt6"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::Application(argc, argv);
    // The record manager syncs every write: a memory file system keeps it quick.
    g_base = std::make_unique<QTemporaryDir>(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                                 ? QStringLiteral("/dev/shm/tandrel-fuzz-XXXXXX")
                                                 : QDir::tempPath() + QStringLiteral("/tandrel-fuzz-XXXXXX"));
    std::ostringstream out, err;
    std::istringstream in;
    glimdb::Run({"create", g_base->path().toStdString(), "--stations", "1"}, in, out, err);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t choix = data[0];
    const auto p = fuzz::Parties(data + 1, size - 1, 2);
    const bool abime = choix & 0x80;
    const std::string fichier =
        g_base->path().toStdString() + "/" + (abime ? kFichiers[3] : kFichiers[(choix >> 2) % 3]);
    if (abime) {
        QFile f(QString::fromStdString(fichier));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(p[1].data(), static_cast<qint64>(p[1].size()));
    }
    std::vector<std::string> args = {kCommandes[choix % 4], fichier};
    std::istringstream mots(p[0]);
    for (std::string mot; std::getline(mots, mot);)
        args.push_back(mot);
    std::istringstream in(abime ? std::string() : p[1]);
    std::ostringstream out, err;
    const int statut = glimdb::Run(args, in, out, err);
    if (statut != 0 && err.str().empty())
        fuzz::Faute("glimdb failed without saying why");
    if (abime)
        QFile::remove(QString::fromStdString(fichier));
    return 0;
}
