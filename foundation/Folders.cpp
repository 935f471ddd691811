/*
 * Splits and cleans path texts, and tells whether folders exist on disk, making missing ones on
 * the way. FolderFound asks the remembered lists first, then the disk, then has
 * VerificationEtCreationRepertoire make the missing levels and searches once more. The lists live
 * in g_cache, which both methods fill. ChangeUNCFolder2LocalFolder and FolderSelect check their
 * result through FolderFound, so they too can make folders. EclateRepFicExt leaves its answer in a
 * global that its caller must read before the next call overwrites it.
 */
#include "foundation/Folders.h"

#include "foundation/Blanks.h"
#include "foundation/ErrorGuard.h"
#include "foundation/Lib_Public.h"
#include "foundation/Pickers.h"
#include "foundation/TexteCasse.h"
#include "platform/paths/Paths.h"
#include "platform/text/Cp1252.h"


#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

TEclateRepFicExt PbTEclateRepFicExt;

namespace {

FolderCache g_cache;

// Replaces in one pass: the search resumes after the text put in, so a match formed across an
// earlier replacement stays. The text looked for must not be empty, or the loop would not end.
void replaceAll(std::string &s, const std::string &from, const std::string &to)
{
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
}

// "Listed": the path occurs anywhere in the list text, without regard to case.
bool listed(const std::string &list, const std::string &path)
{
    return foundation::ChercheSansCasse(list, path) != std::string::npos;
}

// The runtime's error number for a failed folder call: 52 bad file name,
// 76 path not found, 75 any other access error.
int32_t erreurDossier(int err)
{
    switch (err) {
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ: return 52;
    // These two come here only from a failed mkdir, since recherche answers 0 for them itself.
    case ENOENT:
    case ENOTDIR: return vberr::PathNotFound;
    default: return 75;
    }
}

// A directory search: 1 found, 0 nothing there, or the error number of a
// search that itself failed.
int32_t recherche(const std::string &programPath)
{
    struct stat st {};
    if (::stat(platform::paths::ToNativePath(programPath).c_str(), &st) == 0)
        return 1;
    // A missing folder and a failed search stay apart: ENOENT gives 0, but a refused access
    // (EACCES) gives 75. Callers therefore test for more than 1 to detect a failure.
    return errno == ENOENT || errno == ENOTDIR ? 0 : erreurDossier(errno);
}

void trace(const std::string &text) { TraceLog(-1, -1, -1, text); }

} // namespace

FolderCache &FolderCacheState() { return g_cache; }
// Assigns in place, so a reference taken earlier from FolderCacheState stays valid and sees the
// emptied lists and the zero counter.
void ResetFolderCacheForTests() { g_cache = FolderCache{}; }

std::string CheckRep(const std::string &path)
{
    ErrorGuard g("Lib_Public:CheckRep");
    return g.run([&] {
        // An empty path stays empty, because a lone backslash would name the root instead of no
        // folder.
        if (path.empty() || path.back() == '\\')
            return path;
        return path + "\\";
    }, path);
}

// Cuts at the last dot, then at the last backslash before it: "C:\Music\song.mp3" gives
// "C:\Music\", "song" and ".mp3".
void EclateRepFicExt(const std::string &path)
{
    ErrorGuard g("Lib_Public:EclateRepFicExt");
    g.run([&] {
        std::string p = TrimBlanks(path);
        // This is also the answer for a text without a dot: the whole of it counts as the folder,
        // as given, with no backslash added.
        PbTEclateRepFicExt = {p, {}, {}};
        const size_t dot = p.rfind('.');
        if (dot == std::string::npos)
            return;
        if (dot == 0) {
            PbTEclateRepFicExt = {{}, {}, p};
            return;
        }
        // The extension is taken before p is shortened. In the example the dot is at 13 and the
        // backslash at 8, so the first 9 characters make the folder.
        PbTEclateRepFicExt.Ext = p.substr(dot);
        p.resize(dot);
        const size_t bs = p.rfind('\\');
        if (bs == std::string::npos) {
            PbTEclateRepFicExt.Rep.clear();
            PbTEclateRepFicExt.Fic = p;
        } else {
            PbTEclateRepFicExt.Rep = p.substr(0, bs + 1);
            PbTEclateRepFicExt.Fic = p.substr(bs + 1);
        }
    });
}

// Makes a folder text usable as a name on disk. "C:\A:B?\" becomes "C:\A:B \", then "C:\A B \"
// once the inner colon goes, and at last "C:\A B\".
std::string NettoieNomDeDossier(const std::string &dossier)
{
    ErrorGuard g("Lib_Public:NettoieNomDeDossier");
    return g.run([&] {
        std::string s = dossier;
        // Commas go as well, which lets VerificationEtCreationRepertoire separate its cleaned
        // paths with "," in the lists.
        for (char &c : s)
            if (std::string("/*?\"<>|,").find(c) != std::string::npos)
                c = ' ';
        // Three dots must go before two, otherwise "..." would leave a single dot behind.
        replaceAll(s, "...", "");
        replaceAll(s, "..", "");
        replaceAll(s, "%", "");
        // The first two characters are kept apart so that the colon of a drive such as "C:"
        // survives.
        if (s.size() > 2) {
            std::string head = s.substr(0, 2), rest = s.substr(2);
            for (char &c : rest)
                if (c == ':')
                    c = ' ';
            replaceAll(rest, "   ", " ");
            s = head + rest;
        }
        // Removes one blank per turn and searches again, so several blanks before a backslash all
        // go. The text shrinks each time, which ends the loop.
        for (size_t p; (p = s.find(" \\")) != std::string::npos;)
            s.erase(p, 1);
        return TrimBlanks(s);
    }, std::string());
}

bool NomFichierCorrect(const std::string &nom)
{
    ErrorGuard g("Lib_Public:NomFichierCorrect");
    // Backslash and colon are accepted, so a full path can be tested as well as a bare name.
    return g.run([&] { return nom.find_first_of("*?\"|") == std::string::npos; }, false);
}

bool FolderFound(const std::string &dossier, bool)
{
    ErrorGuard g("Lib_Systeme:FolderFound");
    return g.run([&] {
        if (TrimBlanks(dossier).empty())
            return false;
        if (listed(g_cache.ListeDossiersTrouves, dossier))
            return true;
        if (listed(g_cache.ListeDossiersAbsents, dossier))
            return false;
        // A search that fails is traced and answers False, the lists untouched.
        bool echec = false;
        // Searches the disk and counts it: a remembered folder costs no search, one found at once
        // costs one, a missing one two. The number passed only marks the place in the trace.
        const auto trouve = [&](int ligne) {
            ++g_cache.disqueRecherches;
            const int32_t r = recherche(dossier);
            if (r > 1) {
                trace("Err: Folder not found: " + dossier + " |Source: Lib_Systeme:FolderFound:" +
                      std::to_string(ligne) + " |Dossier: False");
                echec = true;
            }
            return r == 1;
        };
        if (trouve(30)) {
            g_cache.ListeDossiersTrouves += dossier + ",,";
            return true;
        }
        // After a failed search nobody knows whether the folder exists, so nothing is made and
        // nothing remembered; the next call searches again.
        if (echec)
            return false;
        // This call returns nothing, so the second search is what tells whether the folder was
        // made.
        VerificationEtCreationRepertoire(dossier, true);
        if (trouve(40)) {
            g_cache.ListeDossiersTrouves += dossier + ",,";
            return true;
        }
        // Only a search that worked may mark the folder absent, since a listed folder is not
        // searched for again during the run.
        if (!echec)
            g_cache.ListeDossiersAbsents += dossier + ",,";
        return false;
    }, false);
}

// Walks the path from the top and makes each missing level. For "C:\A\B\" it handles "C:\A\" and
// then "C:\A\B\".
void VerificationEtCreationRepertoire(const std::string &dossier, bool afficherErreur)
{
    ErrorGuard g("Lib_Systeme:VerificationEtCreationRepertoire");
    g.run([&] {
        std::string p = NettoieNomDeDossier(dossier);
        if (p.empty())
            return;
        // The closing backslash matters: a level is handled when its separator is reached, so
        // without it the last one would be skipped.
        p = CheckRep(p);
        if (TrimBlanks(g_cache.ListeDossiersVerifies).empty())
            g_cache.ListeDossiersVerifies = ",";
        if (listed(g_cache.ListeDossiersVerifies, p) || p == g_cache.DernierDossierVerifie)
            return;
        const bool unc = p.rfind("\\\\", 0) == 0;
        bool serverLevel = unc;
        // A search or a make that fails is traced, each time, and the walk
        // goes on with its next step.
        const auto erreur = [&](int32_t numero, int ligne) {
            trace("Err: " + std::to_string(numero) + ": Folder not found: " + p +
                  " |Source: Lib_Systeme:VerificationEtCreationRepertoire:" + std::to_string(ligne));
        };
        const auto trouve = [&](const std::string &niveau, int ligne) {
            const int32_t r = recherche(niveau);
            if (r > 1)
                erreur(r, ligne);
            return r == 1;
        };
        std::string sofar;
        // Native paths may come with "/" separators: each is a level too.
        for (size_t i = 0; i < p.size(); ++i) {
            sofar += p[i];
            // Up to three characters there is only a drive root such as "C:\" or the start of a
            // UNC path, neither of which can be made.
            if ((p[i] != '\\' && p[i] != '/') || sofar.size() <= 3)
                continue;
            // The first level of a UNC path is the server name, which is no folder. With
            // "\\SRV\Share\Dir\" the checks start at "\\SRV\Share\".
            if (serverLevel) {
                serverLevel = false;
                continue;
            }
            if (trouve(sofar, 40)) {
                g_cache.ListeDossiersVerifies += sofar + ",";
                continue;
            }
            if (::mkdir(platform::paths::ToNativePath(sofar).c_str(), 0777) != 0)
                erreur(erreurDossier(errno), 50);
            // The disk decides, not the result of mkdir: the call also fails when another program
            // has just made the folder.
            if (trouve(sofar, 60)) {
                g_cache.ListeDossiersVerifies += sofar + ",";
                continue;
            }
            // A failed level is noted once and ends the walk. A level already noted, or a path
            // with "$" as in hidden share names, lets the walk go on to the next level.
            if (sofar.find('$') == std::string::npos && !listed(g_cache.ListeDossiersEnEchec, sofar)) {
                if (afficherErreur)
                    trace("Folder '" + sofar + "' not found");
                g_cache.ListeDossiersEnEchec += sofar + ",";
                break;
            }
        }
        // Set after a failure too, so asking for the same folder again straight away does not
        // repeat the walk.
        g_cache.DernierDossierVerifie = p;
    });
}

int32_t ListePartagesReseau(std::vector<TPartage> &partages, const std::string &serveur)
{
    ErrorGuard g("Lib_Systeme:ListePartagesReseau", ErrorGuard::Mode::Silent);
    return g.run([&] {
        // Only this computer's shares are known here.
        if (!TrimBlanks(serveur).empty())
            return int32_t{0};
        const auto shares = platform::paths::LocalShares();
        if (shares.empty())
            return int32_t{0};
        partages.clear();
        for (const auto &s : shares) {
            TPartage t;
            t.NetName = s.name;
            t.Path = s.localPath;
            partages.push_back(std::move(t));
        }
        return static_cast<int32_t>(partages.size());
    }, int32_t{0});
}

int32_t ListePartagesReseau_NT(std::vector<TPartage> &partages, const std::string &serveur)
{
    return ListePartagesReseau(partages, serveur);
}

std::string ChangeUNCFolder2LocalFolder(int16_t, const std::string &path, const std::string &nomOrdinateur)
{
    ErrorGuard g("Lib_Systeme:ChangeUNCFolder2LocalFolder");
    // Every way out before a local folder is confirmed gives the path back unchanged.
    std::string result = path;
    g.run([&] {
        std::vector<TPartage> shares;
        if (ListePartagesReseau_NT(shares, "") <= 0)
            return;
        TraceLogEncadre(-1, -1, -1, "Shared Paths List |UNC Path to Change: " + path, "=");
        for (size_t i = 0; i < shares.size(); ++i) {
            const TPartage &s = shares[i];
            if (s.Type != 0)
                continue;
            const std::string prefix = "\\\\" + nomOrdinateur + "\\" + s.NetName;
            // The backslash after the share name keeps "\\PC\Music" from matching "\\PC\Music2\".
            if (!platform::text::toQString(path).startsWith(platform::text::toQString(prefix + "\\"),
                                                            Qt::CaseInsensitive))
                continue;
            QString local = platform::text::toQString(path);
            local.replace(platform::text::toQString(prefix), platform::text::toQString(s.Path), Qt::CaseInsensitive);
            // A share at a drive root brings its own backslash: with Music at "D:\",
            // "\\PC\Music\Rock\" becomes "D:\\Rock\" and here "D:\Rock\".
            local.replace(":\\\\", ":\\");
            const std::string localPath = platform::text::fromQString(local);
            const std::string idx = N2S(static_cast<double>(i), 2, 0, "0");
            trace(idx + ": UNC: Local Path found: " + localPath);
            if (FolderFound(localPath, false)) {
                trace(idx + ": UNC: Path change from: " + path + " to: " + localPath);
                result = localPath;
            }
            // The first matching share settles it, even when its folder is not found and the UNC
            // path is kept.
            return;
        }
    });
    return result;
}

std::string FolderSelect(QWidget *owner, const std::string &initial, const std::string &titre)
{
    ErrorGuard g("Lib_Systeme:FolderSelect");
    return g.run([&] {
        EclateRepFicExt(initial);
        // Read straight after the split, before another call can overwrite the global. A file path
        // thus opens the picker in its folder.
        g_cache.FolderSelect_DossierInitial =
            PbTEclateRepFicExt.Rep.empty() ? DossierApplication : PbTEclateRepFicExt.Rep;
        PickerRequest req;
        req.owner = owner;
        req.title = titre.empty() ? std::string("S\xE9lectionnez un dossier: ") : titre;
        req.initialFolder = g_cache.FolderSelect_DossierInitial;
        auto chosen = ChoisirDossier(req);
        std::string answer = (chosen && !chosen->empty()) ? CheckRep(*chosen) : std::string("*");
        // "*" means no choice and must not reach the folder calls, which would try to make it.
        if (TrimBlanks(answer) != "*" && !FolderFound(answer, false))
            VerificationEtCreationRepertoire(answer, true);
        return answer;
    }, std::string("*"));
}
