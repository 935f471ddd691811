/*
 * Checks how TranspoStation rewrites a mask of station flags using the station pairs set for a
 * link. A test fills liens through Lien, and the provider registered in SetUp looks the pairs up
 * there. Masks have 5, 10 or 20 characters, and in the shorter ones several stations share a
 * character.
 */
#include "codec/StationPairs.h"
#include "codec/TranspoStation.h"

#include <gtest/gtest.h>

#include <map>

using namespace codec;

namespace {
class TranspoStationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DefinirFournisseurPaires([this](int16_t lien) -> std::optional<PairesStations> {
            auto it = liens.find(lien);
            if (it == liens.end())
                return std::nullopt;
            return it->second;
        });
    }
    // The provider captures this, so it must be replaced before the fixture is destroyed.
    void TearDown() override { DefinirFournisseurPaires({}); }
    void Lien(int16_t no, std::vector<PaireStations> paires)
    {
        PairesStations p{};
        for (size_t i = 0; i < paires.size(); ++i)
            p[i] = paires[i];
        liens[no] = p;
    }
    std::map<int16_t, PairesStations> liens;
};

// Full mask with "O" at the given stations.
std::string Masque(std::initializer_list<int> stations)
{
    std::string m(20, 'N');
    for (int s : stations)
        m[static_cast<size_t>(s - 1)] = 'O';
    return m;
}
} // namespace

TEST_F(TranspoStationTest, RenumbersInEveryForm)
{
    Lien(0, {});
    Lien(1, {{1, 2}});
    // In a five-character mask station 6 falls on index (6 - 1) % 5 = 0, the same as station 1.
    Lien(2, {{1, 6}});
    Lien(3, {{1, 11}});
    // None of these may change a mask: a station paired with itself, or a pair with a zero or
    // negative side.
    Lien(4, {{3, 3}, {0, 5}, {-1, 2}, {7, 0}});
    Lien(5, {{1, 2}, {2, 3}});  // chain
    Lien(6, {{2, 1}, {1, 2}});  // swap
    Lien(7, {{1, 2}, {1, 3}});  // one source, two targets
    // A target takes the flag its source had before any change, and a station that is no target
    // keeps its own.
    const struct {
        int16_t lien;
        std::string flags;
        std::string attendu;
    } cas[] = {
        {0, Masque({1, 7, 20}), Masque({1, 7, 20})},
        {0, "O1KNA", "O1KNA"},
        {0, "O12NNNNNN1", "O12NNNNNN1"},
        {1, Masque({1}), Masque({1, 2})},
        {1, "ONNNN", "OONNN"},
        {1, "ONNNNNNNNN", "OONNNNNNNN"},
        {2, "ONNNN", "2NNNN"},           // station 6 shares character 1
        {3, "ONNNNNNNNN", "2NNNNNNNNN"}, // station 11 shares character 1
        {4, Masque({3}), Masque({3})},
        {5, Masque({1}), Masque({1, 2})},   // station 3 takes station 2's own flag
        {5, "ONNNN", "OONNN"},
        {5, "ONNNNNNNNN", "OONNNNNNNN"},
        {6, Masque({2}), Masque({1})},      // the two flags change places
        {6, "NONNN", "ONNNN"},
        {6, "NONNNNNNNN", "ONNNNNNNNN"},
        {7, Masque({1}), Masque({1, 2, 3})},
        {0, "     ", "     "},            // unset masks stay unset
        {4, "ON?N ", "ON?N "},
        {1, "ONNN", ""},
        {1, "", ""},
    };
    for (const auto &c : cas)
        EXPECT_EQ(TranspoStation(c.lien, 1, 3, c.flags, 22), c.attendu) << c.lien << " " << c.flags;
}

TEST_F(TranspoStationTest, LinkWithoutSettingsKeepsTheFlags)
{
    // Link 40 is not in liens, so the provider answers nullopt, unlike link 0, which is set but
    // has no pairs.
    EXPECT_EQ(TranspoStation(40, 1, 1, "ONNNN", 5), "ONNNN");
}
