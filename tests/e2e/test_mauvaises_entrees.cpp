// Random and malformed datagrams thrown at B, from an admitted address and
// from an unknown one, leave its data files as they were and B running, and
// nothing of them stays in its journal.
#include "Lignes.h"
#include "Poste.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <regex>

using namespace e2e;

namespace {

const std::string G = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEE1";

// Every data file of a site, listed.
std::map<std::string, std::vector<std::string>> Donnees(const Poste &p)
{
    std::map<std::string, std::vector<std::string>> d;
    for (const auto &f : std::filesystem::directory_iterator(p.dossier + "/C/VN_Data"))
        if (f.path().extension() == ".bt6")
            d[f.path().filename().string()] = Lister(f.path().string());
    return d;
}

// One bad datagram of kind K, drawn with G.
std::string Mauvais(int k, std::mt19937 &g)
{
    std::uniform_int_distribution<int> octet(0, 255), taille(0, 600);
    const auto hasard = [&](size_t n) {
        std::string s(n, ' ');
        for (char &c : s)
            c = static_cast<char>(octet(g));
        return s;
    };
    const std::string fin = "<%Fin%>";
    switch (k) {
    case 0: return hasard(static_cast<size_t>(taille(g)));                           // noise
    case 1: return "99990102002" + G + "ART99Pop" + fin;                             // bad header numbers
    case 2: return "02039902002" + G + "ART99Pop" + fin;                             // station 99
    case 3: return "02030102102" + G + "ART99Pop" + fin;                             // file 21 on the artist sheet
    case 4: return "02030102007" + G + "ART99Pop" + fin;                             // operation 7
    case 5: return "02030103204" + G + "<CleInf:ART><CleSup:ART><NoCle:9>" + fin;    // key number 9
    case 6: return "02030102002" + G + "ART99Pop sans marque de fin";                // no end mark
    case 7: return "02030102002" + G + std::string(6000, 'X') + fin;                 // overlong
    case 8: return "02030103204" + G + "<CleInf:><CleSup:><NoCle:0>" + fin;          // empty-bound delete
    case 9: return "020301---19" + G + "<Response:127.0.0.2:1>" + fin;              // a begin...
    case 10: return "02030102002" + G + "ART98Pop" + fin;                            // ...a row...
    case 11: return "020301---20" + G + "<Response:127.0.0.2:1><NbMessages:7>" + fin; // ...a wrong count
    case 12: return "020301---20" + G + hasard(40) + fin;                            // end with noise
    default: return "Traitement termin\xE9<CleGUID:" + G + "><NoTab:02><NoSheet:03>" + hasard(8);
    }
}

TEST(MauvaisesEntrees, DixMilleDatagrammesLaissentLesDonneesDeBIntactesEtBEnMarche)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Poste a("A", "127.0.0.2", 23400), b("B", "127.0.0.3", 23410);
    a.Creer(dir.path().toStdString(), {{"127.0.0.3", 23410}}, "");
    b.Creer(dir.path().toStdString(), {}, "127.0.0.2");
    Inserer(b.Fichier("GLIMA20.bt6"), {Artiste("ART01", "Deja la")});
    Inserer(b.Fichier("GLIMA32.bt6"), {"ARTART01 Deja la"});
    b.Demarrer();
    a.Demarrer();
    // B is up once it answers A's change.
    Inserer(a.Fichier("GLIMA20.bt6"), {Artiste("ART02", "Premier")});
    Inserer(a.Fichier("GLIM065.bt6"),
            {Entete(NouveauGUID(), "<NoStation:1><OP:2><Context:Library><SubContext:ArtisteId><ArtisteId:ART02>")});
    ASSERT_TRUE(Attendre([&] { return QueueTerminee(a); }, 90, [&] { a.Reveiller(); })) << a.Journal();
    const auto avant = Donnees(b);

    std::mt19937 g(2026);
    std::vector<std::string> datagrammes;
    for (int i = 0; i < 10000; ++i)
        datagrammes.push_back(Mauvais(i % 14, g));
    const std::vector<std::string> moitie1(datagrammes.begin(), datagrammes.begin() + 5000);
    const std::vector<std::string> moitie2(datagrammes.begin() + 5000, datagrammes.end());
    // From the admitted A to both of B's listeners, and from an unknown address.
    Envoyer("127.0.0.2", "127.0.0.3", b.portDistant, moitie1);
    Envoyer("127.0.0.2", "127.0.0.3", b.portLocal, std::vector<std::string>(moitie2.begin(), moitie2.begin() + 1000));
    Envoyer("127.0.0.6", "127.0.0.3", b.portDistant, moitie2);

    // Once B has worked through them, it still takes a real change.
    Inserer(a.Fichier("GLIMA20.bt6"), {Artiste("ART03", "Apres")});
    Inserer(a.Fichier("GLIM065.bt6"),
            {Entete(NouveauGUID(), "<NoStation:1><OP:2><Context:Library><SubContext:ArtisteId><ArtisteId:ART03>", 1)});
    ASSERT_TRUE(Attendre([&] { return QueueTerminee(a); }, 180, [&] { a.Reveiller(); })) << a.Journal();
    EXPECT_TRUE(b.EnMarche());

    auto apres = Donnees(b);
    ASSERT_EQ(apres["GLIMA20.bt6"].size(), avant.at("GLIMA20.bt6").size() + 1);
    apres["GLIMA20.bt6"].erase(apres["GLIMA20.bt6"].begin() + 2); // ART03, the real change
    EXPECT_EQ(apres, avant);
    EXPECT_NE(b.Journal().find("Warning: UDP: Datagram from a sender not admitted dropped: 127.0.0.6"), std::string::npos);
    for (const auto &[nom, lignes] : apres) {
        std::string sortie;
        EXPECT_TRUE(Verifier(b.Fichier(nom), sortie)) << nom << ": " << sortie;
    }
    EXPECT_EQ(a.Arreter(), 0);
    EXPECT_EQ(b.Arreter(), 0);
}

// Well-formed junk from an admitted address (begins never ended, rows and
// ends outside any transaction, aborts) under GUIDs of their own, then
// silence: once the longest wait between tries (10 s here) has gone by, B
// forgets it all and its journal is empty again. A begin from a second
// admitted address, sent last, is forgotten last.
TEST(MauvaisesEntrees, DesDechetsDUnExpediteurAdmisPartentApresLaPlusLongueAttente)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Poste b("B", "127.0.0.3", 23430);
    b.Creer(dir.path().toStdString(), {}, "127.0.0.2 127.0.0.4");
    ASSERT_TRUE(b.DemarrerEtAttendre(kDelaiS)) << b.Journal();

    const std::string fin = "<%Fin%>", reponse = "<Response:127.0.0.2:1>";
    std::vector<std::string> datagrammes;
    for (int i = 0; i < 2000; ++i) {
        const std::string g = NouveauGUID();
        switch (i % 5) {
        case 0: datagrammes.push_back("020301---19" + g + reponse + fin); break;
        case 1:
            datagrammes.push_back("020301---19" + g + reponse + fin);
            datagrammes.push_back("02030102002" + g + "ART98Pop" + fin);
            break;
        case 2: datagrammes.push_back("02030102002" + g + "ART97Pop" + fin); break;
        case 3: datagrammes.push_back("020301---20" + g + reponse + "<NbMessages:7>" + fin); break;
        default: datagrammes.push_back("020301---21" + g + reponse + fin); break;
        }
    }
    Envoyer("127.0.0.2", "127.0.0.3", b.portDistant, datagrammes);
    Envoyer("127.0.0.4", "127.0.0.3", b.portDistant, {"020301---19" + NouveauGUID() + reponse + fin});

    EXPECT_TRUE(Attendre(
        [&] {
            return b.Journal().find("Silent for more than 10 s, forgotten: Transactions: 1 |Journal rows: 1 "
                                    "|From: 127.0.0.4") != std::string::npos;
        },
        120))
        << b.Journal();
    EXPECT_TRUE(std::regex_search(b.Journal(), std::regex("Silent for more than 10 s, forgotten: Transactions: [0-9]+ "
                                                          "\\|Journal rows: [0-9]+ \\|From: 127\\.0\\.0\\.2\\s")));
    EXPECT_EQ(b.Arreter(), 0);
    EXPECT_EQ(b.RestesJournalALArret(), "0 0 0 0");
}

} // namespace
