// A disk full now and then: for a window of seconds, 30% of the writes and
// syncs of one side's data files fail (ENOSPC, from the preloaded shim of
// the tests) while the source sends a few hundred changes of artists. Each
// change is an artist row in GLIMA20 and two rows in GLIMA32 that carry the
// same version, so that a change half applied shows. A reader samples the
// target's two files all along: an artist whose rows disagree may be seen
// for the time of a commit (or of its undo), never longer; no artist goes
// back to an older version. In the end every change arrived once, the whole
// queue closed, no journal holds a row and every data file is sound.
//
// A window of 30 s rather than 45 keeps each case under three minutes; the
// changes that meet it go again after it.
//
// The target's data folder on a real filesystem that fills up for 40 s
// (a small tmpfs, as root): while it is full the reader may be refused (a
// half that cannot be finished yet is never read), never shown a change half
// applied beyond one commit's time, also once the disk is freed and nothing
// else arrives.
#include "Arret.h"
#include "Lignes.h"
#include "Poste.h"

#include "platform/btrieve/btrcall.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace e2e;

namespace {

constexpr int kArtistes = 25;
constexpr int kVersions = 8; // changes of each artist
constexpr int kFenetreS = 30;
constexpr int kPourcent = 30;
constexpr int kPleinS = 40; // the real disk stays full this long
// "Err:" lines the side whose disk is full for 40 s may write over the
// whole run: the full disk per data file, the transactions set aside, the
// change left unanswered, each once.
constexpr int kErrMaxDisquePlein = 12;
// Longer than any commit or undo, even retried between calls, and far
// shorter than a change left half applied until its artist's next change.
constexpr double kDesaccordMaxS = 2.0;

using Horloge = std::chrono::steady_clock;

std::string Id(int i)
{
    char t[6];
    std::snprintf(t, sizeof t, "A%04d", i);
    return t;
}

std::string Version(int v)
{
    char t[6];
    std::snprintf(t, sizeof t, "v%04d", v);
    return t;
}

// Where the version stands in each file's rows (an artist's name; the text
// after the 10 bytes of key 0 of an extra row).
constexpr size_t kVersionA20 = 15, kVersionA32 = 11;

// One data file through BTRCALL, as the site's other programs read it.
class Fichier {
public:
    explicit Fichier(const std::string &chemin)
    {
        std::string cle = chemin + '\0';
        std::array<char, 8> donnees{};
        uint32_t n = donnees.size();
        ouvert_ = BTRCALL(B_OPEN, bloc_.data(), donnees.data(), &n, cle.data(), BTR_KEY_BUFFER_SIZE, 0) == BTR_OK;
    }
    ~Fichier()
    {
        uint32_t n = 0;
        if (ouvert_)
            BTRCALL(B_CLOSE, bloc_.data(), nullptr, &n, nullptr, 0, 0);
    }
    bool Ouvert() const { return ouvert_; }
    // Every row in key 0 order; answers the status that ended the walk (9 at the end).
    int Lignes(std::vector<std::string> &lignes)
    {
        lignes.clear();
        int statut = Appel(B_GET_FIRST);
        for (; statut == BTR_OK; statut = Appel(B_GET_NEXT))
            lignes.push_back(ligne_);
        return statut;
    }
    // Rewrites the rows that CHANGER changes; answers the first status that is not 0 (9 at the end).
    int Reecrire(const std::function<bool(std::string &)> &changer)
    {
        int statut = Appel(B_GET_FIRST);
        for (; statut == BTR_OK; statut = Appel(B_GET_NEXT))
            if (changer(ligne_) && (statut = Appel(B_UPDATE)) != BTR_OK)
                return statut;
        return statut;
    }

private:
    int Appel(uint16_t op)
    {
        std::string donnees = op == B_UPDATE ? ligne_ : std::string(4096, '\0');
        uint32_t n = static_cast<uint32_t>(donnees.size());
        const int statut = BTRCALL(op, bloc_.data(), donnees.data(), &n, cle_.data(), BTR_KEY_BUFFER_SIZE, 0);
        if (statut == BTR_OK && op != B_UPDATE)
            ligne_.assign(donnees.data(), n);
        return statut;
    }
    std::array<char, BTR_POS_BLOCK_SIZE> bloc_{};
    std::array<char, BTR_KEY_BUFFER_SIZE> cle_{};
    std::string ligne_;
    bool ouvert_ = false;
};

// Samples the target's GLIMA20 and GLIMA32: how long each artist's rows
// disagree, and whether an artist's version ever goes back.
class Lecteur {
public:
    // A busy machine may hold the target between its commits for longer than
    // the usual busy time: the reader waits, as it would for a half.
    explicit Lecteur(const Poste &b) : a20_(b.Fichier("GLIMA20.bt6")), a32_(b.Fichier("GLIMA32.bt6"))
    {
        BTRSetBusyTimeout(30000);
    }

    // While the disk is full, a read may be refused (18, or 85 for a half
    // being finished): that is no half shown.
    void Echantillon(bool refusPermis = false)
    {
        std::vector<std::string> a20, a32;
        const int s20 = a20_.Lignes(a20), s32 = a32_.Lignes(a32);
        if (s20 != BTR_END_OF_FILE || s32 != BTR_END_OF_FILE) {
            const auto refus = [](int s) { return s == BTR_END_OF_FILE || s == BTR_DISK_FULL || s == BTR_FILE_IN_USE; };
            if (refusPermis && refus(s20) && refus(s32))
                ++refus_;
            else
                erreurs_ << "read status " << s20 << "/" << s32 << "\n";
            return;
        }
        ++echantillons_;
        std::map<std::string, std::string> versions; // artist: "v0003 v0003 v0003"
        for (const std::string &l : a20)
            versions[l.substr(0, 5)] = l.substr(kVersionA20, 5);
        for (const std::string &l : a32)
            versions[l.substr(3, 5)] += " " + l.substr(kVersionA32, 5);
        const auto maintenant = Horloge::now();
        for (const auto &[id, v] : versions) {
            Etat &e = etats_[id];
            const bool accord = v.size() == 17 && v.substr(6, 5) == v.substr(0, 5) && v.substr(12, 5) == v.substr(0, 5);
            if (accord) {
                if (v.substr(0, 5) < e.derniere) // an older change applied again
                    erreurs_ << id << " went back from " << e.derniere << " to " << v.substr(0, 5) << "\n";
                e.derniere = v.substr(0, 5);
                e.depuis.reset();
                continue;
            }
            if (!e.depuis)
                e.depuis = maintenant;
            const double duree = std::chrono::duration<double>(maintenant - *e.depuis).count();
            if (duree > pireS_) {
                pireS_ = duree;
                pire_ = id + ": " + v;
            }
        }
    }
    int Echantillons() const { return echantillons_; }
    int Refus() const { return refus_; }
    double PireS() const { return pireS_; }
    const std::string &Pire() const { return pire_; }
    std::string Erreurs() const { return erreurs_.str(); }

private:
    struct Etat {
        std::string derniere; // version of the last sample that agreed
        std::optional<Horloge::time_point> depuis; // disagreeing since
    };
    Fichier a20_, a32_;
    std::map<std::string, Etat> etats_;
    int echantillons_ = 0;
    int refus_ = 0;
    double pireS_ = 0;
    std::string pire_;
    std::ostringstream erreurs_;
};

enum class Cote { Source, Cible };
enum class Panne { Hasard, DisquePlein };

// A small tmpfs in place of a folder, with the folder's files: a real disk
// that a filler file fills up and its removal frees. Unmounted at the end.
class PetitDisque {
public:
    bool Monter(const std::string &dossier)
    {
        if (geteuid() != 0)
            return false;
        const std::string copie = dossier + ".copie";
        std::filesystem::rename(dossier, copie);
        std::filesystem::create_directory(dossier);
        // Only root may change it, as the program asks of its data folder.
        if (mount("tmpfs", dossier.c_str(), "tmpfs", 0, "size=48m,mode=0755") != 0) {
            std::filesystem::remove(dossier);
            std::filesystem::rename(copie, dossier);
            return false;
        }
        dossier_ = dossier;
        for (const auto &e : std::filesystem::directory_iterator(copie))
            std::filesystem::copy(e.path(), dossier + "/" + e.path().filename().string(),
                                  std::filesystem::copy_options::recursive);
        return true;
    }
    // Takes every free block: commits that fit in a WAL already grown still go through.
    bool Remplir()
    {
        struct statvfs v{};
        if (statvfs(dossier_.c_str(), &v) != 0)
            return false;
        const off_t libre = static_cast<off_t>(v.f_bfree) * static_cast<off_t>(v.f_frsize);
        const int fd = ::open((dossier_ + "/remplissage").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const bool ok = fd >= 0 && posix_fallocate(fd, 0, libre) == 0;
        if (fd >= 0)
            ::close(fd);
        return ok;
    }
    void Liberer() { std::filesystem::remove(dossier_ + "/remplissage"); }
    ~PetitDisque()
    {
        if (!dossier_.empty())
            umount2(dossier_.c_str(), MNT_DETACH);
    }

private:
    std::string dossier_;
};

void DisqueDefaillant(Cote cote, int base, Panne panne = Panne::Hasard)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Poste a("A", "127.0.0.2", base), b("B", "127.0.0.3", base + 10);
    a.Creer(dir.path().toStdString(), {{"127.0.0.3", base + 10}}, "");
    b.Creer(dir.path().toStdString(), {}, "127.0.0.2");
    // Version 0 on both sides, so that the reader has every artist from the start.
    std::vector<std::string> artistes, extras;
    for (int i = 0; i < kArtistes; ++i) {
        artistes.push_back(Artiste(Id(i), Version(0)));
        for (const char *n : {"01", "02"})
            extras.push_back("ART" + Id(i) + n + " " + Version(0));
    }
    for (const Poste *p : {&a, &b}) {
        Inserer(p->Fichier("GLIMA20.bt6"), artistes);
        Inserer(p->Fichier("GLIMA32.bt6"), extras);
    }
    const unsigned graine = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(graine));
    Poste &fautif = cote == Cote::Source ? a : b;
    PetitDisque disque;
    if (panne == Panne::DisquePlein) {
        if (!disque.Monter(fautif.dossier + "/C/VN_Data"))
            GTEST_SKIP() << "needs to mount a small tmpfs (root)";
    } else {
        fautif.environnement = {"LD_PRELOAD=" TANDREL_FAULT_SHIM, "ASAN_OPTIONS=verify_asan_link_order=0",
                                "TANDREL_TEST_FAULT=random:" + std::to_string(kPourcent) + ":" +
                                    std::to_string(kFenetreS) + ":" + std::to_string(graine)};
    }
    std::optional<Horloge::time_point> rempli, libere;
    ASSERT_TRUE(b.DemarrerEtAttendre(90)) << b.Journal();
    a.Demarrer();

    // An artist's next version goes into A's files only once its change
    // before is closed (nothing of A reads its rows then), so that A never
    // sends a version half written; the artists go side by side.
    Lecteur lecteur(b);
    std::vector<int> versions(kArtistes, 0);
    std::vector<std::string> ouverts(kArtistes); // GUID of each artist's open change
    const auto changer = [&](int i, const std::string &id, size_t depart, size_t position) {
        return [&, i, id, depart, position](std::string &l) {
            if (l.compare(depart, 5, id) != 0)
                return false;
            l.replace(position, 5, Version(versions[i]));
            return true;
        };
    };
    bool fini = false;
    const auto fin = Horloge::now() + std::chrono::seconds(240);
    for (int tour = 0; !fini && Horloge::now() < fin; ++tour) {
        if (panne == Panne::DisquePlein && tour == 20) {
            ASSERT_TRUE(disque.Remplir());
            rempli = Horloge::now();
        }
        if (rempli && !libere && Horloge::now() - *rempli >= std::chrono::seconds(kPleinS)) {
            disque.Liberer();
            libere = Horloge::now();
        }
        // Refused while full, and for a moment after: a half left there is
        // finished by the first program that uses its files.
        lecteur.Echantillon(rempli && (!libere || Horloge::now() - *libere < std::chrono::seconds(1)));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (tour % 20 != 0)
            continue;
        a.Reveiller();
        std::set<std::string> fermes;
        for (const std::string &e : Lister(a.Fichier("GLIM065.bt6")))
            if (e.compare(0, 2, "80") == 0)
                fermes.insert(e.substr(18, 36));
        std::vector<std::string> entetes;
        Fichier a20(a.Fichier("GLIMA20.bt6")), a32(a.Fichier("GLIMA32.bt6"));
        ASSERT_TRUE(a20.Ouvert() && a32.Ouvert());
        for (int i = 0; i < kArtistes; ++i) {
            if (versions[i] == kVersions || (!ouverts[i].empty() && !fermes.count(ouverts[i])))
                continue;
            ++versions[i];
            ASSERT_EQ(a20.Reecrire(changer(i, Id(i), 0, kVersionA20)), BTR_END_OF_FILE);
            ASSERT_EQ(a32.Reecrire(changer(i, Id(i), 3, kVersionA32)), BTR_END_OF_FILE);
            ouverts[i] = NouveauGUID();
            // NN apart from the looks before, should two fall in one second.
            entetes.push_back(Entete(ouverts[i],
                                     "<NoStation:1><OP:2><Context:Library><SubContext:ArtisteId><ArtisteId:" + Id(i) + ">",
                                     (tour / 20 % 4) * kArtistes + i));
        }
        if (!entetes.empty())
            Inserer(a.Fichier("GLIM065.bt6"), entetes);
        else
            fini = std::all_of(versions.begin(), versions.end(), [](int v) { return v == kVersions; }) &&
                   QueueTerminee(a);
    }
    EXPECT_TRUE(fini) << a.Journal();

    if (panne == Panne::Hasard)
        EXPECT_NE(Lire(fautif.dossier + "/sortie.txt").find("TANDREL_TEST_FAULT met"), std::string::npos)
            << "the faults never began";
    else
        EXPECT_TRUE(libere) << "the disk was never freed";
    // How loud a full disk is: each side's "Err:" lines over the whole run.
    // A disk full for 40 s is told when it starts, per file, and when it
    // ends, not at every call or transaction that meets it. (The source
    // gives one line per change whose wait reached its longest.)
    for (const Poste *p : {&a, &b}) {
        const std::string journal = p->Journal();
        int lignesErr = 0;
        std::string lignes;
        for (size_t at = journal.find("Err:"); at != std::string::npos; at = journal.find("Err:", at + 4)) {
            ++lignesErr;
            const size_t debut = journal.rfind('\n', at) + 1; // npos + 1: the first line
            lignes += journal.substr(debut, journal.find('\n', at) - debut) + "\n";
        }
        std::cout << "\"Err:\" lines of " << p->nom << ": " << lignesErr << ", refused samples: " << lecteur.Refus()
                  << "\n";
        if (panne == Panne::DisquePlein && p == &fautif) {
            std::cout << lignes;
            EXPECT_LE(lignesErr, kErrMaxDisquePlein) << p->nom;
            EXPECT_EQ(lignes.find("the failed transactions over"), std::string::npos)
                << "the end of a full disk's failed transactions is no error";
        }
    }
    EXPECT_GT(lecteur.Echantillons(), 0);
    EXPECT_LE(lecteur.PireS(), kDesaccordMaxS) << "half applied for " << lecteur.PireS() << " s: " << lecteur.Pire()
                                               << "\n" << b.Journal();
    EXPECT_EQ(lecteur.Erreurs(), "");
    for (const char *f : {"GLIMA20.bt6", "GLIMA32.bt6"})
        EXPECT_EQ(Lister(b.Fichier(f)), Lister(a.Fichier(f))) << f;
    EXPECT_EQ(Lister(a.Fichier("GLIM066.bt6")).size(), static_cast<size_t>(kArtistes * kVersions)) << "one row a change";
    for (const Poste *p : {&a, &b})
        FichiersSains(*p);
    ArreterJournauxVides({&a, &b});
}

TEST(DisqueDefaillant, LaCibleAuDisquePleinUneFoisSurTroisNeMontreAucunChangementAMoitieEtLesRecoitTousUneFois)
{
    DisqueDefaillant(Cote::Cible, 24045);
}

TEST(DisqueDefaillant, LaSourceAuDisquePleinUneFoisSurTroisLivreChaqueChangementUneFoisSansLigneBloquee)
{
    DisqueDefaillant(Cote::Source, 24065);
}

// A change queued while A's pass is idle meets A's disk full, a real one
// (a small tmpfs, as root). Once the disk takes writes again the change goes
// by itself: no new change, no wake-up.
TEST(DisqueDefaillant, UnChangementRetenuParLeDisquePleinPartSeulQuandLeDisqueReprend)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Poste a("A", "127.0.0.2", 24746), b("B", "127.0.0.3", 24756);
    a.Creer(dir.path().toStdString(), {{"127.0.0.3", 24756}}, "");
    b.Creer(dir.path().toStdString(), {}, "127.0.0.2");
    PetitDisque disque;
    if (!disque.Monter(a.dossier + "/C/VN_Data"))
        GTEST_SKIP() << "needs to mount a small tmpfs (root)";
    Inserer(a.Fichier("GLIMA20.bt6"), {Artiste(Id(1), Version(1)), Artiste(Id(2), Version(1))});
    const auto changement = [](int i) {
        return "<NoStation:1><OP:2><Context:Library><SubContext:ArtisteId><ArtisteId:" + Id(i) + ">";
    };
    ASSERT_TRUE(b.DemarrerEtAttendre(90)) << b.Journal();
    ASSERT_TRUE(a.DemarrerEtAttendre(90)) << a.Journal();
    // A first change on its whole road, woken once: A's pass is idle after it.
    Inserer(a.Fichier("GLIM065.bt6"), {Entete(NouveauGUID(), changement(1), 0)});
    a.Reveiller();
    ASSERT_TRUE(Attendre([&] { return QueueTerminee(a); }, kDelaiS)) << a.Journal();

    Inserer(a.Fichier("GLIM065.bt6"), {Entete(NouveauGUID(), changement(2), 1)});
    ASSERT_TRUE(disque.Remplir());
    a.Reveiller();
    // The files of the failed commit take no writes of A until it is undone,
    // which the full disk refuses too: the next pass gives the header up.
    ASSERT_TRUE(Attendre([&] { return Compter(a.Journal(), "Timer_01: Abandon = True") > 0; }, kDelaiS)) << a.Journal();
    EXPECT_GE(Compter(a.Journal(), "Err: Queue writes not committed, tried again by themselves once the disk takes "
                                   "writes, the changes they closed go again: Status 18"),
              1u);
    ASSERT_EQ(Lister(b.Fichier("GLIMA20.bt6")).size(), 1u);
    disque.Liberer();

    // Tries of a change are at most 10 s apart (the options' longest wait).
    EXPECT_TRUE(Attendre([&] { return Lister(b.Fichier("GLIMA20.bt6")).size() == 2; }, kDelaiS))
        << "the change held by the full disk did not go by itself\n" << a.Journal();
    EXPECT_TRUE(Attendre([&] { return QueueTerminee(a); }, kDelaiS)) << a.Journal();
    EXPECT_EQ(Lister(b.Fichier("GLIMA20.bt6")), Lister(a.Fichier("GLIMA20.bt6")));
    FichiersSains(a);
    ArreterJournauxVides({&a, &b});
}

TEST(DisqueDefaillant, LaCibleAuDisqueReellementPleinQuaranteSecondesNeMontreAucunChangementAMoitie)
{
    DisqueDefaillant(Cote::Cible, 24500, Panne::DisquePlein);
}

} // namespace
