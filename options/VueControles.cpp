/*
 * Keeps Qt widgets and the store's controls equal in both directions. Each lier builds a refresh
 * closure that serves as the control's onChanged, is kept for rafraichirTout and runs once at
 * binding. The other way, the widget's signal writes to the store and calls edite. Only signals
 * that Qt sends for a person's action are connected, so a refresh never loops back into the store.
 * The closures hold bare pointers and references, so widgets and controls must live as long as
 * this object.
 */
#include "options/VueControles.h"

#include "platform/text/Cp1252.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

#include <memory>
#include <utility>

namespace options {

namespace {

QString q(const std::string &s) { return platform::text::toQString(s); }

// The widget's lines made equal to the store's: one line added at either
// end is added alone (the log grows by its end, the reception lists by
// their top), anything else fills the widget again.
void copierLignes(QListWidget *w, const std::vector<std::string> &lignes)
{
    const int n = static_cast<int>(lignes.size());
    const int m = w->count();
    // An empty widget has no item(0) to compare, so it takes the full fill below.
    if (n == m + 1 && m > 0) {
        // Widget A, B and store A, B, C: both ends match in place, so C is appended. With store X,
        // A, B the widget's ends match one place further on, so X is inserted at the top. Lines
        // between the ends are not compared.
        if (w->item(m - 1)->text() == q(lignes[static_cast<size_t>(m - 1)]) && w->item(0)->text() == q(lignes[0])) {
            w->addItem(q(lignes.back()));
            return;
        }
        if (w->item(0)->text() == q(lignes[1]) && w->item(m - 1)->text() == q(lignes.back())) {
            w->insertItem(0, q(lignes[0]));
            return;
        }
    }
    w->clear();
    QStringList tout;
    tout.reserve(n);
    for (const std::string &l : lignes)
        tout << q(l);
    w->addItems(tout);
}

} // namespace

LiaisonsControles::~LiaisonsControles()
{
    // The controls may outlive the widgets; an onChanged left in place would then write to a
    // destroyed widget.
    for (const auto &d : delier_)
        d();
}

void LiaisonsControles::edite()
{
    rafraichirTout();
    if (apresEdition)
        apresEdition();
}

void LiaisonsControles::rafraichirTout()
{
    for (const auto &r : rafraichir_)
        r();
}

void LiaisonsControles::lier(QCheckBox *w, state::CheckBoxState &c, bool affichageSeul)
{
    auto rafraichir = [w, &c, affichageSeul] {
        const Qt::CheckState etat = c.Value() == 1 ? Qt::Checked : c.Value() == 2 ? Qt::PartiallyChecked : Qt::Unchecked;
        if (w->checkState() != etat)
            w->setCheckState(etat);
        // An empty caption in the store keeps the text the dialog gave the box.
        if (!c.Caption.empty() && w->text() != q(c.Caption))
            w->setText(q(c.Caption));
        w->setEnabled(c.Enabled && !affichageSeul);
    };
    QObject::connect(w, &QCheckBox::clicked, w, [this, &c] {
        // A click ticks an unticked or greyed box and unticks a ticked one.
        c.SetValue(c.Value() == 1 ? 0 : 1);
        edite();
    });
    c.onChanged = rafraichir;
    rafraichir_.push_back(rafraichir);
    delier_.push_back([&c] { c.onChanged = nullptr; });
    rafraichir();
}

void LiaisonsControles::lier(QLineEdit *w, state::TextBoxState &c)
{
    auto rafraichir = [w, &c] {
        // setText moves the cursor to the end, so writing an equal text back would disturb a
        // person typing in the middle.
        if (w->text() != q(c.Text()))
            w->setText(q(c.Text()));
        w->setEnabled(c.Enabled);
        w->setReadOnly(c.Locked);
    };
    QObject::connect(w, &QLineEdit::textEdited, w, [this, w, &c] {
        c.SetText(platform::text::fromQString(w->text()));
        edite();
    });
    c.onChanged = rafraichir;
    rafraichir_.push_back(rafraichir);
    delier_.push_back([&c] { c.onChanged = nullptr; });
    rafraichir();
}

void LiaisonsControles::lier(QComboBox *w, state::ComboBoxState &c)
{
    auto rafraichir = [w, &c] {
        bool pareil = w->count() == c.ListCount();
        for (int i = 0; pareil && i < c.ListCount(); ++i)
            pareil = w->itemText(i) == q(c.items[static_cast<size_t>(i)]);
        if (!pareil) {
            w->clear();
            for (const std::string &item : c.items)
                w->addItem(q(item));
        }
        // Compared after the refill, because clear() drops the selection and adding the first item
        // to an empty box selects it.
        if (w->currentIndex() != c.ListIndex())
            w->setCurrentIndex(c.ListIndex());
        w->setToolTip(q(c.ToolTipText));
        w->setEnabled(c.Enabled);
    };
    // activated also fires when the person picks the entry already shown.
    QObject::connect(w, &QComboBox::activated, w, [this, &c](int index) {
        c.SetListIndex(index);
        edite();
    });
    c.onChanged = rafraichir;
    rafraichir_.push_back(rafraichir);
    delier_.push_back([&c] { c.onChanged = nullptr; });
    rafraichir();
}

void LiaisonsControles::lier(QListWidget *w, state::ListBoxState &c)
{
    auto rafraichir = [w, &c] { copierLignes(w, c.items()); };
    // A list of a hidden form (the log and the reception monitors change at
    // every line and datagram) catches up once, when the form shows.
    auto enRetard = std::make_shared<bool>(false);
    c.onChanged = [w, rafraichir, enRetard] {
        if (w->window()->isVisible())
            rafraichir();
        else
            *enRetard = true;
    };
    rafraichir_.push_back([rafraichir, enRetard] {
        // The flag is lowered as it is read, so a list with no missed change costs nothing in
        // rafraichirTout, which has to be called when the form shows.
        if (std::exchange(*enRetard, false))
            rafraichir();
    });
    delier_.push_back([&c] { c.onChanged = nullptr; });
    rafraichir();
}

} // namespace options
