// The options form's controls: a handler runs only when a value changes, as
// a control's change event does, and a value the control refuses raises 380
// and changes nothing.
#include "FoundationFixture.h"

#include <functional>

namespace {

using state::CheckBoxState;
using state::ComboBoxState;
using state::TextBoxState;

// Two separate counts, one for the form's own handler and one for the view's notification, so a
// test can show that both run equally often.
struct Compte {
    int handler = 0;
    int vue = 0;
};

// Gives the number of the error raised, or 0 if none was. An exception of another type is not
// caught and makes the test fail.
int erreurDe(const std::function<void()> &f)
{
    try {
        f();
    } catch (const VbError &e) {
        return e.numero();
    }
    return 0;
}

TEST(FormControls, CheckBoxRunsItsHandlerOnlyOnChange)
{
    CheckBoxState c;
    Compte n;
    c.Click = [&] { ++n.handler; };
    c.onChanged = [&] { ++n.vue; };
    struct Cas {
        int valeur;
        int erreur;
        int apres;
        int handlers;
    };
    // One control goes through all the rows, so the value and the count carry over. Setting 1
    // twice runs the handler once; 3 and -1 are refused and leave 2 in place; going back to 0 is a
    // change again, the third.
    for (const Cas &k : {Cas{0, 0, 0, 0}, Cas{1, 0, 1, 1}, Cas{1, 0, 1, 1}, Cas{2, 0, 2, 2}, Cas{3, 380, 2, 2},
                         Cas{-1, 380, 2, 2}, Cas{0, 0, 0, 3}}) {
        EXPECT_EQ(erreurDe([&] { c.SetValue(k.valeur); }), k.erreur) << k.valeur;
        EXPECT_EQ(c.Value(), k.apres) << k.valeur;
        EXPECT_EQ(n.handler, k.handlers) << k.valeur;
        EXPECT_EQ(n.vue, k.handlers) << k.valeur;
    }
    EXPECT_FALSE(c.Ticked());
}

TEST(FormControls, TextBoxRunsItsHandlerOnlyOnChange)
{
    TextBoxState t("5000");
    int n = 0;
    t.Change = [&] { ++n; };
    // The text given at construction is already the current one, so writing it again is no change.
    t.SetText("5000");
    EXPECT_EQ(n, 0);
    t.SetText("1000");
    t.SetText("1000");
    EXPECT_EQ(n, 1);
    EXPECT_EQ(t.Text(), "1000");
}

TEST(FormControls, ComboBoxSelectsWithinItsListOnly)
{
    ComboBoxState c;
    for (const char *p : {"15 s", "30 s", "45 s"})
        c.AddItem(p);
    int n = 0;
    c.Click = [&] { ++n; };
    struct Cas {
        int index;
        int erreur;
        int apres;
        int clicks;
    };
    // Nothing is selected at first, so choosing entry 0 is a change. With three entries, 3 is just
    // past the end and refused; -1 is valid and means no selection, which counts as a change,
    // while -2 is refused.
    for (const Cas &k : {Cas{0, 0, 0, 1}, Cas{0, 0, 0, 1}, Cas{2, 0, 2, 2}, Cas{3, 380, 2, 2}, Cas{-2, 380, 2, 2},
                         Cas{-1, 0, -1, 3}}) {
        EXPECT_EQ(erreurDe([&] { c.SetListIndex(k.index); }), k.erreur) << k.index;
        EXPECT_EQ(c.ListIndex(), k.apres) << k.index;
        EXPECT_EQ(n, k.clicks) << k.index;
    }
    EXPECT_EQ(c.Text(), "");
    c.Clear();
    EXPECT_EQ(n, 3) << "emptying the list runs no handler";
}

// The list of received datagrams holds a burst, then is taken empty: its room
// goes back, whichever way it was emptied, while a short list keeps its room.
TEST(FormControls, ListBoxEmptiedAfterABurstGivesItsRoomBack)
{
    // Each way is asked for 100000 entries or for all of them, more than the list holds, so the
    // count must be limited to what is there.
    const std::function<void(state::ListBoxState &)> vider[] = {
        [](state::ListBoxState &l) { l.TakeFirst(100000); },
        [](state::ListBoxState &l) { l.RemoveFirst(100000); },
        [](state::ListBoxState &l) { l.Clear(); },
    };
    for (size_t i = 0; i < std::size(vider); ++i) {
        state::ListBoxState l;
        for (int n = 0; n < 20000; ++n)
            l.AddItem("datagram " + std::to_string(n));
        l.TakeFirst(5000);
        // With 15000 entries left the storage cannot be smaller than that; it is given back only
        // when the last entry goes.
        EXPECT_GE(l.items().capacity(), 15000u) << i << ": not yet empty";
        vider[i](l);
        EXPECT_EQ(l.items().capacity(), 0u) << i;
        // The list must still work after its storage was released.
        l.AddItem("next");
        EXPECT_EQ(l.ListCount(), 1) << i;
    }
    state::ListBoxState court;
    court.AddItem("one");
    const size_t avant = court.items().capacity();
    court.Clear();
    // Releasing the storage of a short list at every emptying would only cost a new allocation for
    // the next entry.
    EXPECT_EQ(court.items().capacity(), avant);
}

TEST(FormControls, OptionsFormStartsWithTheControlsDefaults)
{
    // Being const and newly built, the form shows what construction alone gives.
    const state::FrmSetupState f;
    EXPECT_EQ(f.TexteParametre[0].Text(), "5000");
    for (int i = 1; i <= 9; ++i)
        EXPECT_EQ(f.TexteParametre[static_cast<size_t>(i)].Text(), "5") << i;
    EXPECT_EQ(f.TexteParametre[10].Text(), "32");
    for (int i = 0; i < state::FrmSetupState::NbTandrel; ++i) {
        EXPECT_EQ(f.TexteUDPPortOut[static_cast<size_t>(i)].Text(), "200");
        EXPECT_EQ(f.TexteUDPIPOut[static_cast<size_t>(i)].Text(), "") << "no built-in peer address";
    }
    // Local ports count up from 196 and distant ones from 200, so every listener has its own pair:
    // the second has 197 and 201.
    for (int i = 0; i < state::FrmSetupState::NbEcoutes; ++i) {
        EXPECT_EQ(f.TexteUDPPortInLocal[static_cast<size_t>(i)].Text(), std::to_string(196 + i));
        EXPECT_EQ(f.TexteUDPPortInDistant[static_cast<size_t>(i)].Text(), std::to_string(200 + i));
    }
}

} // namespace
