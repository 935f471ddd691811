#pragma once
// Ties the options dialog's widgets to the controls of the options store: a
// person's edit goes to the store, which runs the control's handler, and the
// store's changes (loading, handlers, the network) come back to the widget.
// Handlers may change other controls' Enabled and Locked without a notice,
// so every widget is brought up to date after each person's edit.
#include "foundation/FormState.h"

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;

namespace options {

class LiaisonsControles {
public:
    LiaisonsControles() = default;
    ~LiaisonsControles(); // the store's controls forget their widgets
    LiaisonsControles(const LiaisonsControles &) = delete;
    LiaisonsControles &operator=(const LiaisonsControles &) = delete;

    // A display-only box is never usable by the person, whatever the store says.
    void lier(QCheckBox *w, state::CheckBoxState &c, bool affichageSeul = false);
    void lier(QLineEdit *w, state::TextBoxState &c);
    void lier(QComboBox *w, state::ComboBoxState &c);
    // The list shows the store's lines in their order.
    void lier(QListWidget *w, state::ListBoxState &c);

    // Brings every widget up to date.
    void rafraichirTout();
    // Runs after each person's edit, once the widgets are up to date.
    std::function<void()> apresEdition;

private:
    void edite();
    std::vector<std::function<void()>> rafraichir_;
    std::vector<std::function<void()>> delier_;
};

} // namespace options
