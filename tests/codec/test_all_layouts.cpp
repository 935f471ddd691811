/*
 * Compares the table of layouts with the list of agreed lengths, then takes a made-up record of
 * each layout that can be both sent and applied through a full round trip. Concatener turns the
 * buffer of a FakeStore into text and Appliquer turns that text back into a row, which must equal
 * the source image. The record is filled from the layout's own field list, so a layout added to
 * the table is covered without a test of its own.
 */
#include "FakeStore.h"

#include "codec/Layouts.h"
#include "codec/RecordCodec.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace codec;
using testing_codec::FakeStore;

namespace {

// A record of in-range values: every string character and number differs
// from its neighbours, gaps stay zero.
std::vector<uint8_t> RecordDeMotif(const Layout &l)
{
    std::vector<uint8_t> r(l.RecordSize, 0);
    // The counter runs on across fields and array elements, so neighbours differ: a string at n =
    // 0 starts "ABC" and one at n = 1 starts "BCD".
    int n = 0;
    for (const FieldDef &f : l.Fields)
        for (int e = 0; e < f.Count; ++e, ++n) {
            uint8_t *p = r.data() + f.Offset + static_cast<size_t>(e) * f.ElemBytes;
            switch (f.Type) {
            case FieldType::String:
                for (int i = 0; i < f.Length; ++i)
                    p[i] = static_cast<uint8_t>('A' + (n + i) % 26);
                break;
            case FieldType::Integer: { const int16_t v = static_cast<int16_t>(n * 7 - 50); std::memcpy(p, &v, 2); break; }
            case FieldType::Long: { const int32_t v = n * 100003 - 7; std::memcpy(p, &v, 4); break; }
            // A quarter is exact in a float and a whole number of hundredths, so it survives the
            // text: n = 3 gives 3.25, sent as 325 hundredths.
            case FieldType::Single: { const float v = static_cast<float>(n) + 0.25f; std::memcpy(p, &v, 4); break; }
            case FieldType::Byte: *p = static_cast<uint8_t>(n % 256); break;
            case FieldType::Boolean: { const int16_t v = n % 2 ? -1 : 0; std::memcpy(p, &v, 2); break; }
            }
        }
    return r;
}

} // namespace

TEST(AllLayouts, TextLengthsMatchWhatThePeersExpect)
{
    EXPECT_EQ(EcartsLayouts(), std::vector<std::string>{});
    EXPECT_TRUE(VerifierLayouts());
    // Every file that travels has its layout; a serialiser exactly where it is sent.
    EXPECT_EQ(TousLesLayouts().size(), LongueursConvenues().size());
    for (const LongueurConvenue &c : LongueursConvenues()) {
        const Layout *l = TrouverLayout(c.NoFic);
        ASSERT_NE(l, nullptr) << c.NoFic;
        const bool recuSeulement = c.NoFic == 28 || c.NoFic == 37 || c.NoFic == 54;
        // Comparing two booleans catches a missing serialiser as well as one too many.
        EXPECT_EQ(l->Serialiser == nullptr, recuSeulement) << c.NoFic;
        EXPECT_NE(l->Applier, nullptr) << c.NoFic;
    }
    for (const Layout *l : TousLesLayouts()) {
        EXPECT_EQ(TrouverLayout(l->NoFic), l);
        EXPECT_LE(static_cast<size_t>(l->StoredLength), l->RecordSize) << NomFichier(l->NoFic);
    }
}

// Sent and applied into an empty file, a row of every layout comes back
// byte for byte over the stored length, with its trailing blanks trimmed too.
TEST(AllLayouts, RowSentAndAppliedEqualsTheSource)
{
    for (const Layout *l : TousLesLayouts()) {
        if (!l->Serialiser || !l->Applier)
            continue;
        SCOPED_TRACE(NomFichier(l->NoFic));
        FakeStore store;
        // Key numbers up to the look-up key must exist, so the same segment is repeated: a
        // LookupKeyNo of 1 defines keys 0 and 1.
        std::vector<std::vector<KeySegment>> cles(static_cast<size_t>(l->LookupKeyNo) + 1,
                                                  {{l->KeyPos, l->KeyLen, false}});
        store.DefineFile(l->NoFic, l->StoredLength, cles);
        std::vector<uint8_t> record = RecordDeMotif(*l);
        // Most rows end in blanks, which the sender trims.
        const FieldDef &dernier = l->Fields.back();
        const bool finBlanche = dernier.Type == FieldType::String && l->Wires.empty();
        if (finBlanche)
            std::memset(record.data() + dernier.Offset + dernier.Length / 2, ' ', dernier.Length - dernier.Length / 2);
        const std::string image(reinterpret_cast<const char *>(record.data()), static_cast<size_t>(l->StoredLength));
        store.SetBuffer(l->NoFic, image);
        const std::string texte = Concatener(*l);
        ASSERT_EQ(texte.size(), static_cast<size_t>(l->TextLength));
        EXPECT_EQ(store.BufferText(l->NoFic), image);
        std::string rogne = texte;
        // For a text of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, which erases
        // it all.
        rogne.erase(rogne.find_last_not_of(' ') + 1);
        if (finBlanche)
            EXPECT_LT(rogne.size(), texte.size());
        for (const std::string &recu : {texte, rogne}) {
            // Emptying the file makes the second text an insert too, not an update of the first
            // row.
            store.Rows(l->NoFic, 1).clear();
            EXPECT_TRUE(Appliquer(*l, 1, recu, l->KeyPos, l->KeyLen));
            ASSERT_EQ(store.Rows(l->NoFic, 1).size(), 1u);
            EXPECT_EQ(store.Rows(l->NoFic, 1)[0], image);
        }
    }
}
