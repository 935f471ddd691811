// A target stopped and what its source's log and processor pay for it, on
// the handbook's own site as an operator runs it: scripts/two-computers.sh
// makes A (127.0.0.2, ports 23760-23761) sending to B (127.0.0.3, ports
// 23770-23771) with the traces it sets, and sends one change across; A and
// B are started again, one change goes across, B is stopped, and 115, 5,000
// and 10,000 changes are queued on A at once and A woken, as the site's
// programs do. Once every change is expanded and A has seen the link down,
// one minute: the lines and bytes A's day log grew by, A's CPU (user and
// system, all threads) and the lines most written. Then, with 115 changes,
// B is started: the time from its start until every change is closed at A,
// and how many of them B holds.
// Not a test: run it by hand from the build folder, in a private network
// namespace; with BENCH_KEEP set, the program folders (and their logs) are
// kept where the first line says; with BENCH_SEULEMENT=N, only the run of N
// changes. Given program files as arguments, it runs the whole series with
// each in turn, then prints the figures side by side.
#include "bench/CpuDuProcessus.h"
#include "bench/DeuxPostes.h"
#include "tests/e2e/Lignes.h"
#include "tests/e2e/Poste.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace e2e;
using bench::CpuMs;

namespace {

const int kAttentes[] = {115, 5000, 10000};
constexpr int kLivreesJusqua = 115; // beyond, the link's return is not timed (minutes of sending)

std::string Id(int n)
{
    char b[8];
    std::snprintf(b, sizeof b, "L%04d", n);
    return b;
}

// N artist changes, their headers dated in the past, a hundred a second (a
// header's key holds its second and NN), so that they are written at once.
void Ecrire(Poste &a, int nombre)
{
    std::vector<std::string> artistes, extras, entetes;
    for (int i = 0; i < nombre; ++i) {
        artistes.push_back(Artiste(Id(i), "Artiste " + std::to_string(i)));
        extras.push_back("ART" + Id(i) + " Ligne");
        entetes.push_back(Entete(NouveauGUID(),
                                 "<NoStation:1><OP:2><Context:Library><SubContext:ArtisteId><ArtisteId:" + Id(i) + ">",
                                 i % 100, (nombre - i) / 100 + 1));
    }
    Inserer(a.Fichier("GLIMA20.bt6"), artistes);
    Inserer(a.Fichier("GLIMA32.bt6"), extras);
    Inserer(a.Fichier("GLIM065.bt6"), entetes);
}

std::string FichierDuJour(const Poste &p)
{
    return p.dossier + "/C/Vemmet/Histo_VN3_Tools_Tandrel/" + QDateTime::currentDateTime().toString("yyyyMMdd").toStdString() +
           ".Log";
}

std::string LireDepuis(const std::string &fichier, std::streamoff depuis)
{
    std::ifstream f(fichier, std::ios::binary);
    f.seekg(depuis);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A line's text without its time and columns ("hh:mm:ss:mmm :c:c:c:gap :"),
// cut at its first " |" (what names a row or a link follows it).
std::string Sorte(const std::string &ligne)
{
    size_t p = 14;
    for (int i = 0; i < 3 && p != std::string::npos; ++i)
        p = ligne.find(':', p) == std::string::npos ? std::string::npos : ligne.find(':', p) + 1;
    if (p == std::string::npos || p + 5 > ligne.size())
        return ligne;
    const std::string texte = ligne.substr(p + 5);
    return texte.substr(0, std::min(texte.find(" |"), size_t{90}));
}

struct Mesure {
    int attente = 0;
    long lignes = -1, octets = -1;
    double cpuMs = -1;
    std::vector<std::pair<long, std::string>> plusDites;
    double retourS = -1; // B's start to every change closed at A
    size_t chezB = 0;
};

bool Mesurer(const std::string &racine, const std::string &programme, int attente, Mesure &m)
{
    m.attente = attente;
    Poste a("A", "127.0.0.2", 23760), b("B", "127.0.0.3", 23770);
    if (!bench::DeuxPostesDuManuel("bench_lien_coupe", racine, a, b, programme))
        return false;
    if (!b.DemarrerEtAttendre(120) || !a.DemarrerEtAttendre(120)) {
        std::fprintf(stderr, "bench_lien_coupe: A or B did not start\n");
        return false;
    }
    // One change across, as the script's: the link is up.
    Inserer(a.Fichier("GLIMA20.bt6"), {Artiste("ART02", "Les Autres")});
    Inserer(a.Fichier("GLIM065.bt6"),
            {Entete(NouveauGUID(), "<NoStation:1><OP:2><Context:Library><SubContext:ArtisteId><ArtisteId:ART02>")});
    if (!Attendre([&] { return QueueTerminee(a); }, 60, [&] { a.Reveiller(); })) {
        std::fprintf(stderr, "bench_lien_coupe: the first change did not reach B\n");
        return false;
    }
    b.Arreter();
    const size_t artistesDeB = Lister(b.Fichier("GLIMA20.bt6")).size();
    Ecrire(a, attente);
    a.Reveiller();
    // Every change expanded into its detail row, waiting.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(30);
    for (;;) {
        a.Reveiller();
        const auto entetes = Lister(a.Fichier("GLIM065.bt6"));
        if (Lister(a.Fichier("GLIM066.bt6")).size() == static_cast<size_t>(attente) + 2 &&
            std::none_of(entetes.begin(), entetes.end(), [](const std::string &e) { return e.rfind("00", 0) == 0; }))
            break;
        if (std::chrono::steady_clock::now() > limite) {
            std::fprintf(stderr, "bench_lien_coupe: the changes were not expanded\n");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    // The link seen down by a pass or two.
    std::this_thread::sleep_for(std::chrono::seconds(10));

    const std::string journal = FichierDuJour(a);
    const auto taille = static_cast<std::streamoff>(std::filesystem::file_size(journal));
    const double cpu = CpuMs(a.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(60));
    m.cpuMs = CpuMs(a.Pid()) - cpu;
    const std::string lu = LireDepuis(journal, taille);
    m.octets = static_cast<long>(lu.size());
    m.lignes = 0;
    std::map<std::string, long> sortes;
    for (size_t p = 0, fin; p < lu.size(); p = fin + 1) {
        fin = lu.find('\n', p);
        if (fin == std::string::npos)
            break;
        ++m.lignes;
        ++sortes[Sorte(lu.substr(p, fin - p))];
    }
    for (const auto &[texte, n] : sortes)
        m.plusDites.emplace_back(n, texte);
    std::sort(m.plusDites.rbegin(), m.plusDites.rend());
    m.plusDites.resize(std::min<size_t>(m.plusDites.size(), 6));

    if (attente <= kLivreesJusqua) {
        const auto debut = std::chrono::steady_clock::now();
        b.Demarrer();
        if (Attendre([&] { return QueueTerminee(a); }, 600))
            m.retourS = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
        m.chezB = Lister(b.Fichier("GLIMA20.bt6")).size() - artistesDeB;
    }
    a.Arreter();
    b.Arreter();
    return true;
}

void Rapport(const Mesure &m)
{
    std::printf("%d changes waiting, link down, one minute: %ld lines, %.1f kB of log, %.2f s of A's CPU\n", m.attente,
                m.lignes, m.octets / 1024.0, m.cpuMs / 1000);
    for (const auto &[n, texte] : m.plusDites)
        std::printf("    %6ld  %s\n", n, texte.c_str());
    if (m.attente <= kLivreesJusqua)
        std::printf("  B started: %s; changes at B: %zu of %d\n",
                    m.retourS < 0 ? "the queue was not done within 600 s"
                                  : ("every change closed at A after " + std::to_string(m.retourS) + " s").c_str(),
                    m.chezB, m.attente);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    const bench::Banc banc("bench_lien_coupe", argc, argv);
    const std::vector<std::string> &programmes = banc.programmes;
    std::vector<std::vector<Mesure>> series;
    if (!banc.ChaqueProgramme([&](size_t i, const std::string &programme) {
            series.emplace_back();
            for (int attente : kAttentes) {
                // BENCH_SEULEMENT=N: that one figure only.
                if (const char *seule = std::getenv("BENCH_SEULEMENT"); seule && std::atoi(seule) != attente)
                    continue;
                Mesure m;
                if (!Mesurer(banc.Racine(std::to_string(i + 1) + "-" + std::to_string(attente)), programme, attente, m))
                    return false;
                Rapport(m);
                series.back().push_back(m);
            }
            return true;
        }))
        return 1;
    if (programmes.size() > 1 && series.back().size() == std::size(kAttentes)) {
        std::printf("\nper minute with 115 / 5,000 / 10,000 changes waiting: lines; kB; s of A's CPU\n");
        for (size_t i = 0; i < programmes.size(); ++i) {
            const auto &s = series[i];
            std::printf("%s: %ld / %ld / %ld; %.0f / %.0f / %.0f; %.2f / %.2f / %.2f\n", programmes[i].c_str(),
                        s[0].lignes, s[1].lignes, s[2].lignes, s[0].octets / 1024.0, s[1].octets / 1024.0,
                        s[2].octets / 1024.0, s[0].cpuMs / 1000, s[1].cpuMs / 1000, s[2].cpuMs / 1000);
        }
    }
    return 0;
}
