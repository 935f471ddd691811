/*
 * Opens a file, program or address and turns a failure code into an error number and text.
 * ExecuterProgrammeExterne makes the paths native, ouvrir picks the way to open, and a result of
 * 32 or less goes through ErreurShellPourResultat and is raised inside the guard. The guard leaves
 * it in PbTErreur, from which the end of the function chooses between a log line and a full
 * report. A handler set beforehand replaces the whole of ouvrir.
 */
#include "foundation/ExecuterProgrammeExterne.h"

#include "foundation/ErrorGuard.h"
#include "foundation/Lib_Public.h"
#include "platform/paths/Paths.h"
#include "platform/system/Processes.h"
#include "platform/text/Cp1252.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace {

OuvertureHandler &handlerRef()
{
    static OuvertureHandler h;
    return h;
}

constexpr int32_t ShellBase = vberr::ComponentBase + 1048; // -2147220456

int32_t ouvrir(const QString &fichier, const QStringList &arguments, const QString &dossier)
{
    if (handlerRef())
        return handlerRef()(fichier, arguments, dossier);
    const QUrl url(fichier);
    // A scheme of one letter is a drive: "C:" must go on to the file tests, while "https" or
    // "mailto" goes to the desktop.
    if (url.isValid() && url.scheme().size() > 1 && !url.isLocalFile()) // web or mail address
        return QDesktopServices::openUrl(url) ? shellres::Ok : shellres::NoAssociation;
    if (!dossier.isEmpty() && !QFileInfo(dossier).isDir())
        return shellres::PathNotFound;
    const QFileInfo info(fichier);
    // Tells a missing file from a missing folder: code 2 when the parent folder exists, 3 when it
    // does not.
    if (!info.exists())
        return info.dir().exists() ? shellres::FileNotFound : shellres::PathNotFound;
    // Folders usually carry the execute bit too, so isFile keeps them out of here; they are opened
    // by the desktop below.
    if (info.isFile() && info.isExecutable())
        return platform::system::StartProgramIn(info.absoluteFilePath(), arguments, dossier) ? shellres::Ok
                                                                                            : shellres::AccessDenied;
    if (!info.isReadable())
        return shellres::AccessDenied;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath())) ? shellres::Ok
                                                                                   : shellres::NoAssociation;
}

} // namespace

void SetOuvertureHandler(OuvertureHandler handler) { handlerRef() = std::move(handler); }

// Codes 2 and 3 share a text, but their numbers, 53 and 76, lead to different reports. Codes
// without a number of their own are added to ShellBase: 31 gives -2147220425.
ErreurShell ErreurShellPourResultat(int32_t r)
{
    switch (r) {
    case 0:
    case 8: return {vberr::OutOfMemory, "Dépassement de mémoire"};
    case 2: return {53, "Chemin d'accès non trouvé"};
    case 3: return {76, "Chemin d'accès non trouvé"};
    case 5:
    case 26: return {75, "Violation de partage: Erreur d'accès au Dossier/Fichier"};
    case 11: return {ShellBase + r, "Cet exécutable est invalide ou corrompu"};
    case 27:
    case 31: return {ShellBase + r, "Il n'y a aucune application associée à ce type de fichier"};
    case 28:
        return {286, "Le fichier ne peut être ouvert car le délai d'attente est dépassé. Réessayez plus tard"};
    case 29: return {285, "Le fichier ne peut être ouvert car la transaction DDE a échoué. Réessayez plus tard"};
    case 30: return {285, "Le fichier ne peut être ouvert car l'application est occupée. Réessayez plus tard"};
    case 32: return {48, "Le fichier dll ne peut être trouvé"};
    default: return {ShellBase + r, "Erreur à l'ouverture ou l'impression du fichier sélectionné"};
    }
}

int32_t ExecuterProgrammeExterne(QWidget *, const std::string &, const std::string &fichier,
                                 const std::string &parametres, const std::string &dossier, int32_t)
{
    using platform::text::fromUtf8;
    using platform::text::toQString;
    constexpr int RaiseLine = 3;
    int32_t resultat = 0;
    // RecordOnly, because the choice of report is made after the run; in Report mode the failure
    // would be reported twice.
    ErrorGuard g("Lib_Systeme:ExecuterProgrammeExterne", ErrorGuard::Mode::RecordOnly);
    g.run([&] {
        g.at(1);
        // Web addresses pass as they are; paths turn native.
        auto native = [](const std::string &p) {
            // An empty folder stays empty, which makes ouvrir skip its folder test.
            if (p.empty() || toQString(p).contains(QLatin1String("://")))
                return toQString(p);
            return platform::text::toQString(platform::paths::ToNativePath(p));
        };
        const QStringList arguments = QProcess::splitCommand(toQString(parametres));
        // If this call throws, resultat keeps its 0, which callers read as a failure.
        resultat = ouvrir(native(fichier), arguments, native(dossier));
        if (resultat > 32)
            return;
        g.at(RaiseLine);
        const ErreurShell e = ErreurShellPourResultat(resultat);
        RaiseError(e.numero, fromUtf8(e.texte), "VN3_Tools_Tandrel.ExecuterProgrammeExterne");
    });
    if (g.failed()) {
        if (PbTErreur.Numero == vberr::FileNotFound)
            TraceLog(-1, -1, -1,
                     "Err: 53: " + PbTErreur.Description + ": " + fichier +
                         " |Source: Lib_Systeme:ExecuterProgrammeExterne:" + std::to_string(PbTErreur.Ligne));
        else
            RapportErreur("Lib_Systeme:ExecuterProgrammeExterne");
    }
    return resultat;
}
