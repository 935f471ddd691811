#pragma once
// One computer of the end-to-end tests: a program folder of its own (a copy
// of the program beside its own Settings, a sample site with its options,
// data files, logs and instance folder), the program started in it with
// "/Batch=" on the offscreen platform, and what the site's other programs do
// around it: write a change into the queue, wake it up, read its files.
#include "tests/common/LimiteDAttente.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

// The wait, in seconds, for what must come.
inline constexpr int kDelaiS = tests::kLimiteDAttenteS;
// What the tests give the launcher's wait for the copy it stops, or that
// closes for the nightly restart (ms): a stop's whole wait, since the lines
// the copy writes as it closes are counted. The launcher waits it whole
// before it starts the next copy.
inline constexpr int kAttenteDuLanceurMs = kDelaiS * 1000;
// The wait, in seconds, for what comes once the launcher has waited.
inline constexpr int kDelaiApresLanceurS = kDelaiS + kAttenteDuLanceurMs / 1000;

// A send peer of an options file: address, port, station pairs (source, target).
struct Pair {
    std::string adresse;
    int port = 0;
    std::vector<std::pair<int, int>> paires{{1, 1}};
};

class Poste {
public:
    // The computer NAME listening on ADRESSE: remote listener on PORT (data,
    // link-test questions), local listener on PORT + 1 (wake-ups and
    // acknowledgements).
    Poste(std::string nom, std::string adresse, int port);
    ~Poste();

    // Lays out the program folder under RACINE with these peers and accepted sources.
    void Creer(const std::string &racine, const std::vector<Pair> &pairs, const std::string &sourcesAcceptees);
    // Without "/Batch=" the copy follows the one-instance rule of its folder.
    void Demarrer(const std::vector<std::string> &arguments = {"/Batch="});
    // Starts the program and waits (at most `secondes`) until its start-up is over,
    // so that a peer started next finds it listening. Answers whether it was.
    bool DemarrerEtAttendre(int secondes);
    // Ends the program with SIGTERM and waits for it; answers its exit status.
    int Arreter();
    void Tuer(); // SIGKILL, waits for it
    bool EnMarche();
    // The exit status of the last run that ended (128 + signal when killed).
    int StatutDeFin() const { return fin_; }
    pid_t Pid() const { return pid_; } // 0 when not running

    // The path of a data file ("GLIMA20.bt6") of this site.
    std::string Fichier(const std::string &nom) const;
    // The day log of the program, as text (UTF-8).
    std::string Journal() const;
    // After Arreter: the rows its journal grids still held at the unload, as
    // "sent music, sent advertising, received music, received advertising".
    std::string RestesJournalALArret() const;
    // "Check GLIMx65" from this computer's own address to its local listener.
    void Reveiller() const;

    const std::string nom, adresse;
    // Variables the next starts add to the environment ("NAME=value").
    std::vector<std::string> environnement;
    // Another computer's name: the next starts run as that computer would
    // (its own host name and network, the same files). Empty: this one.
    std::string autrePoste;
    // The next starts run as this user, in group `groupe` (-1: the one of
    // the same number); -1: this process's.
    int utilisateur = -1;
    int groupe = -1;
    // This computer's host name for the next starts, on the same network; empty: unchanged.
    std::string nomDuPoste;
    // The next starts run on a network of their own, on this computer.
    bool autreReseau = false;
    // Folders (native) the next starts see read-only.
    std::vector<std::string> lectureSeule;
    // The next starts have a terminal of their own, as a start from a
    // terminal window has: the copy leads the terminal's session.
    bool terminal = false;
    // Closes that terminal, as closing its window does: the system hangs it up.
    void FermerTerminal();
    // That terminal's device (0: the last start had none).
    dev_t Terminal() const { return terminal_; }
    // The next starts ignore that hang-up, as a start under nohup does.
    bool nohup = false;
    // The next start takes this pid, free again after its process ended
    // (clone3's set_tid, which needs root); 0: the one the system gives.
    pid_t pidVoulu = 0;
    // The next starts go through this command: its words (the first a full
    // path), then the program's ("authbind --deep", say).
    std::vector<std::string> devant;
    // The next starts have no runtime folder (XDG_RUNTIME_DIR), as a start
    // from `su` or an ssh login without one.
    bool sansDossierDExecution = false;
    const int portDistant, portLocal;
    std::string dossier;

private:
    pid_t pid_ = 0;
    int fin_ = -1;
    int maitre_ = -1; // the terminal's other end, held by the window
    dev_t terminal_ = 0;
};

// Sends the datagrams from address DE to VERS:PORT; paced a little when
// RYTHME, so that most reach the program rather than a full socket buffer.
void Envoyer(const std::string &de, const std::string &vers, int port, const std::vector<std::string> &datagrammes,
             bool rythme = true);

// Sends DATAGRAMME to VERS:PORT once from each of NOMBRE loopback addresses,
// the PREMIERE-th after 127.1.0.0 and those after it (root binds any of
// them); PARSECONDE a second at most. Answers how many went.
int EnvoyerDeChaqueAdresse(int premiere, int nombre, const std::string &vers, int port, const std::string &datagramme,
                           int parSeconde);
// The resident memory of a process (VmRSS), in KiB; -1 when unknown.
long RssKo(pid_t pid);
// The bytes of the files of a folder.
int64_t OctetsDuDossier(const std::string &dossier);

// The whole of a file, as bytes; "" when it cannot be read.
std::string Lire(const std::string &fichier);

// Rows of a data file through "glimdb list" (key 0).
std::vector<std::string> Lister(const std::string &fichier);
// Inserts records (padded with blanks to the record's length) through "glimdb insert".
void Inserer(const std::string &fichier, const std::vector<std::string> &records);
// Deletes the rows whose key N is VALUE through "glimdb delete".
void Supprimer(const std::string &fichier, int cle, const std::string &valeur);
// "glimdb check".
bool Verifier(const std::string &fichier, std::string &sortie);

// A change header of GLIM065 as the site's programs write it: status "00",
// the moment (now, or that many seconds before), NN, GUID and tagged text.
std::string Entete(const std::string &guid, const std::string &tags, int nn = 0, int secondesAvant = 0);
std::string NouveauGUID();

// Polls CONDITION every 200 ms until it holds or SECONDES pass; EACH runs
// before every look (a wake-up, say) when given.
bool Attendre(const std::function<bool()> &condition, int secondes, const std::function<void()> &chaque = {});

// Whether every header of the site's queue is at "80" and every detail row too.
bool QueueTerminee(const Poste &p);

// The site's folder handed to UID, links included; the test's folder RACINE
// above it, root's, opened to UID besides those it was opened to, to nobody else.
void Donner(const std::string &racine, const std::string &site, int uid);
// The test's folder RACINE made UID's, entered by root and UID alone: for a
// copy of the program that carries a capability.
bool Reserver(const std::string &racine, int uid);
// Whether user UID of group GID, with no other group, may run FICHIER.
bool PeutLancer(const std::string &fichier, uid_t uid, gid_t gid);
// The files and folders of the site that do not belong to UID (but the
// test's own record of the copies' output), one a line.
std::string NonA(const std::string &site, int uid);

// How many times TEXTE is in a log.
size_t Compter(const std::string &journal, const std::string &texte);
// The pid a pid file holds, 0 when none.
int64_t PidDuFichier(const std::string &fichier);
// This computer's machine identity, which names its folder of the site.
std::string IdentiteDuPoste();

} // namespace e2e

namespace e2e {
// A record of data file NOFIC as the site's programs leave it: text fields
// blank, numbers and the bytes between fields zero; then each (offset, text)
// written at its 0-based offset.
std::string Enregistrement(int16_t noFic, const std::vector<std::pair<size_t, std::string>> &champs);
} // namespace e2e
