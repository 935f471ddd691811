// The options form's controls: a handler runs only when a value changes, as
// a control's change event does, and a value the control refuses raises 380
// and changes nothing.
#include "FoundationFixture.h"

#include <functional>

namespace {

using state::CheckBoxState;
using state::ComboBoxState;
using state::TextBoxState;

struct Compte {
    int handler = 0;
    int vue = 0;
};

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

TEST(FormControls, OptionsFormStartsWithTheControlsDefaults)
{
    const state::FrmSetupState f;
    EXPECT_EQ(f.TexteParametre[0].Text(), "5000");
    for (int i = 1; i <= 9; ++i)
        EXPECT_EQ(f.TexteParametre[static_cast<size_t>(i)].Text(), "5") << i;
    EXPECT_EQ(f.TexteParametre[10].Text(), "32");
    for (int i = 0; i < state::FrmSetupState::NbTandrel; ++i) {
        EXPECT_EQ(f.TexteUDPPortOut[static_cast<size_t>(i)].Text(), "200");
        EXPECT_EQ(f.TexteUDPIPOut[static_cast<size_t>(i)].Text(), "") << "no built-in peer address";
    }
    for (int i = 0; i < state::FrmSetupState::NbEcoutes; ++i) {
        EXPECT_EQ(f.TexteUDPPortInLocal[static_cast<size_t>(i)].Text(), std::to_string(196 + i));
        EXPECT_EQ(f.TexteUDPPortInDistant[static_cast<size_t>(i)].Text(), std::to_string(200 + i));
    }
}

} // namespace
