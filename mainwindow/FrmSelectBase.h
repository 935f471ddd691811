#pragma once
// The base choice dialog "Choix de la base": the site's bases, the stations
// of the one selected, "Valider" and "Quitter". It only reports the choice,
// in PbIChoixBase (a base slot, or -1).
#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class QComboBox;
class QLabel;
class QPushButton;

class FrmSelectBase : public QDialog {
public:
    explicit FrmSelectBase(QWidget *owner = nullptr, float facteurEchelle = 1.0f);

    std::array<QLabel *, 4> Label{};
    QComboBox *ComboBase = nullptr;
    QComboBox *ComboStation = nullptr;
    std::array<QPushButton *, 2> CommandFermer{}; // 0 "Valider", 1 "Quitter"

    // An entry of ComboBase that stands for the base slot given.
    void AjouterBase(const std::string &libelle, int16_t base);
    // Selects the entry of that base (the first entry when none), as a click.
    void SelectionnerBase(int16_t base);
    // The base slot of the selected entry, -1 when none.
    int16_t BaseSelectionnee() const;

    // Shows the dialog modally (or hands it to the test script).
    void AfficherModal();

    void ComboBase_Click();
    void CommandFermer_Click(int index);

    // Escape and the window's close box.
    void reject() override;

private:
    void Form_Load(float facteurEchelle);
};

// Design places and sizes in twips; with a scale factor other than 0 or 1
// each value is divided by it.
struct PlaceTwips {
    int left = 0, top = 0, width = 0, height = 0;
};
struct GeometrieSelectBase {
    PlaceTwips fenetre;
    std::array<PlaceTwips, 4> label;
    PlaceTwips comboBase, comboStation;
    std::array<PlaceTwips, 2> commandFermer;
};
GeometrieSelectBase GeometrieFrmSelectBase(float facteurEchelle);

// Tests act on the shown dialog instead of a person; the script runs once
// the dialog is up, and a dialog it leaves open is closed by its close box.
void DefinirScriptFrmSelectBase(std::function<void(FrmSelectBase &)> script);

// Lets the site reading show this dialog, owned by the main window, placed
// for the display scale factor of the moment.
void InstallerChoixBase(QWidget *fenetrePrincipale);
