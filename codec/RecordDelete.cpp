/*
 * Deletes the rows of a key range from a file, and the sound files that belong to a sound
 * identifier. GLIMxxxDelete positions on the lower bound again for each row and stops at the first
 * key above the upper bound. Sound files go in two steps: NommerFichiersSon reads the row in file
 * 26 to find the folder, then SupprimerFichiersSon removes the matching files without needing the
 * row. A caller that also deletes the row must therefore do the naming first.
 */
#include "codec/Lib_Tandrel.h"
#include "codec/RecordCodec.h"
#include "codec/RecordStore.h"
#include "codec/SoundFolders.h"
#include "foundation/ErrorGuard.h"
#include "foundation/Lib_Public.h"
#include "foundation/WaitWithEvents.h"
#include "platform/paths/Paths.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

using namespace codec;

namespace {

// The key of the found row, walked segment by segment through the record
// image, case-insensitive segments folded as the record manager compares them.
std::string CleDuBuffer(const std::string &image, const std::vector<KeySegment> &segments)
{
    std::string cle;
    for (const KeySegment &s : segments) {
        // Positions count from 1. A segment that starts outside the image comes out empty and is
        // then filled with zero bytes.
        std::string part = s.Position >= 1 && static_cast<size_t>(s.Position - 1) < image.size()
                               ? image.substr(static_cast<size_t>(s.Position - 1), static_cast<size_t>(s.Length))
                               : std::string();
        // Every segment keeps its full length, so the ones after it stay aligned when two keys are
        // compared byte by byte.
        part.resize(static_cast<size_t>(s.Length), '\0');
        if (s.CaseInsensitive)
            for (char &c : part)
                if (c >= 'a' && c <= 'z')
                    c = static_cast<char>(c - 'a' + 'A');
        cle += part;
    }
    return cle;
}

// True when a sorts strictly after b, hence the swapped arguments. Equal keys answer false, so a
// row exactly on the upper bound is deleted too.
bool Superieure(const std::string &a, const std::string &b)
{
    // Character codes compared as unsigned bytes.
    return std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

} // namespace

// Answers true once no row of the range is left, which includes a range that was empty from the
// start. On an error, the rows already deleted stay deleted.
bool GLIMxxxDelete(int16_t NoStation, const std::string &CleInf, const std::string &CleSup, int32_t LngCle,
                   int16_t NoCle, int16_t NoFic, const std::string &SubAppelant)
{
    const std::string context =
        SubAppelant + " (GLIMx" + TexteNombre(NoFic, 2) + ")>" + "Lib_Tandrel:GLIMxxxDelete";
    ErrorGuard guard(context);
    return guard.run(
        [&] {
            TraceLog(-1, -1, -1,
                     "GLIMxxxDelete: NoStation: " + std::to_string(NoStation) + " |NoFic: " + std::to_string(NoFic) +
                         " |CleInf: " + CleInf + " |CleSup: " + CleSup);
            RecordStore &store = Store();
            // The key's place and length come from the catalogue, whatever the
            // caller measured.
            const std::vector<KeySegment> segments = store.KeySegments(NoFic, NoCle);
            // Segments of 8 and 4 bytes give a key of 12. The caller's LngCle appears only in the
            // error line.
            int32_t longueur = 0;
            for (const KeySegment &s : segments)
                longueur += s.Length;
            if (segments.empty() || longueur <= 0) {
                TraceLog(-1, -1, -1,
                         "Err: " + context + ": file " + std::to_string(NoFic) + " has no key " +
                             std::to_string(NoCle) + " |LngCle: " + std::to_string(LngCle));
                return false;
            }
            // The lower bound is sized with code 0 and the upper with code 255, the two ends of
            // the byte order.
            const std::string inf = Calibre(CleInf, std::string(1, '\0'), longueur);
            const std::string sup = Calibre(CleSup, std::string(1, '\xff'), longueur);

            for (;;) {
                // Starts from the lower bound on every pass. The row found last time is gone, so
                // the same search gives the next one, and the loop doesn't depend on where a
                // delete leaves the position.
                std::string cle = inf;
                int16_t st = store.Call(btrop::LireSupOuEgal, cle, NoCle, NoFic, NoStation, context);
                if (st == status::EndOfFile)
                    return true;
                if (st != status::Ok) {
                    store.Erreur(NoFic, cle, context);
                    return false;
                }
                // Fold the bound segment by segment like the found key.
                std::vector<KeySegment> bornes;
                // The bound is a bare key with its segments end to end, while in the record they
                // can lie anywhere. Segments of 8 and 4 bytes at record positions 40 and 5 are
                // read from the bound at positions 1 and 9.
                int32_t pos = 1;
                for (const KeySegment &s : segments) {
                    bornes.push_back({pos, s.Length, s.CaseInsensitive});
                    pos += s.Length;
                }
                // Only the upper bound needs a test, since the search can't return a key below the
                // lower one.
                if (Superieure(CleDuBuffer(TexteImage(store.Buffer(NoFic)), segments), CleDuBuffer(sup, bornes)))
                    return true;
                st = store.Call(btrop::Supprimer, cle, NoCle, NoFic, NoStation, context);
                if (st != status::Ok) {
                    // The row stays; positioning again would find it again.
                    store.Erreur(NoFic, cle, context);
                    return false;
                }
            }
        },
        false);
}

int16_t NatureMorceau(const std::string &Code)
{
    // This compares text, not numbers. Codes in this span give 0, the same answer as a code
    // missing from the table.
    if (Code >= "000" && Code <= "999")
        return 0;
    static const char *const kNatures[] = {"JIN", "LIN", "RUB", "INF", "EMI", "ANN", "CHR", "SPE"};
    for (int16_t i = 0; i < 8; ++i)
        if (Code == kNatures[i])
            return static_cast<int16_t>(i + 1);
    return 0;
}

namespace {
const std::string kContexteSons = "Lib_Tandrel:GLIMxxxDeleteSoundFiles";
} // namespace

// Has three outcomes: false on a refusal or read error, true with fichiers empty when the row
// doesn't exist, and true with fichiers filled. The reset at the start keeps an earlier value from
// passing for a result.
bool NommerFichiersSon(int16_t NoStation, const std::string &Cle, std::optional<FichiersSon> &fichiers)
{
    const std::string &context = kContexteSons;
    fichiers.reset();
    ErrorGuard guard(context);
    return guard.run(
        [&] {
            // A sound identifier only: it becomes part of file names.
            bool valide = Cle.size() == 8;
            for (char c : Cle)
                valide = valide && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
            if (!valide) {
                TraceLog(-1, -1, -1, "Err: " + context + ": not a sound identifier, nothing deleted |Cle: " + Cle);
                return false;
            }

            RecordStore &store = Store();
            std::string cle = Cle;
            const int16_t st = store.Call(btrop::LireEgal, cle, 0, 26, NoStation, context);
            if (st == status::KeyNotFound)
                return true;
            if (st != status::Ok) {
                store.Erreur(26, cle, context);
                return false;
            }
            const std::string ligne = TexteImage(store.Buffer(26));
            // The folder digit is character 112 of the row, index 111. '3' gives folder 3; a
            // shorter row or any other character gives 0.
            const char chiffre = ligne.size() >= 112 ? ligne[111] : '0';
            const int16_t noDossier = chiffre >= '0' && chiffre <= '9' ? chiffre - '0' : 0;
            // The first three characters choose the nature: "LIN00001" gives "LIN", nature 2.
            const std::string dossier = DossierSon(NatureMorceau(Cle.substr(0, 3)), noDossier);
            TraceLog(-1, -1, -1, "Delete sound Files: " + dossier + Cle + "*.*");
            if (dossier.empty()) {
                TraceLog(-1, -1, -1, "Err: " + context + ": no sound folder, nothing deleted |Cle: " + Cle);
                return false;
            }
            fichiers = FichiersSon{dossier, Cle};
            return true;
        },
        false);
}

bool SupprimerFichiersSon(const FichiersSon &fichiers)
{
    const std::string &context = kContexteSons;
    ErrorGuard guard(context);
    return guard.run(
        [&] {
            namespace fs = std::filesystem;
            const std::string &Cle = fichiers.Cle;
            const fs::path natif = platform::paths::ToNativePath(fichiers.Dossier);
            std::error_code ec;
            bool ok = true;
            // With the error code overloads, a folder that can't be opened ends the loop instead
            // of throwing.
            for (fs::directory_iterator it(natif, ec), fin; !ec && it != fin; it.increment(ec)) {
                // Looks at the entry itself without following links, so links and subfolders are
                // passed over.
                const fs::file_status etat = it->symlink_status(ec);
                if (ec || !fs::is_regular_file(etat))
                    continue;
                const std::string nom = it->path().filename().string();
                // A shorter name can't begin with the identifier, and the loop below would read
                // past its end.
                if (nom.size() < Cle.size())
                    continue;
                bool debut = true;
                // Matches the start of the name without regard to case: "lin00001.wav" belongs to
                // "LIN00001". The casts are needed because tolower is undefined for negative
                // values.
                for (size_t i = 0; i < Cle.size() && debut; ++i)
                    debut = std::tolower(static_cast<unsigned char>(nom[i])) ==
                            std::tolower(static_cast<unsigned char>(Cle[i]));
                if (!debut)
                    continue;
                std::error_code ecSupp;
                // A file that has already gone gives false without an error code and counts as
                // deleted. A real failure is logged and the remaining files are still tried.
                if (!fs::remove(it->path(), ecSupp) && ecSupp) {
                    TraceLog(-1, -1, -1, "Err: " + context + ": " + nom + ": " + ecSupp.message());
                    ok = false;
                }
            }
            foundation::ProcessPendingEvents();
            return ok;
        },
        false);
}

bool GLIMxxxDeleteSoundFiles(int16_t NoStation, const std::string &Cle)
{
    std::optional<FichiersSon> fichiers;
    if (!NommerFichiersSon(NoStation, Cle, fichiers))
        return false;
    // An empty fichiers means there was no row, so there is nothing to delete and the call
    // succeeds.
    return !fichiers || SupprimerFichiersSon(*fichiers);
}
