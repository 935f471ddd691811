#pragma once
// The about box "À propos de Vorlane Tools Tandrel": the title, the running
// version, a notice ending with the current year, "OK" and
// "&Infos système...". Modeless: the main window stays usable.
#include <QDialog>

#include <cstdint>
#include <string>

class QLabel;
class QPushButton;

class FrmAbout : public QDialog {
public:
    explicit FrmAbout(QWidget *owner = nullptr);

    QLabel *picIcon = nullptr;
    QLabel *lblTitle = nullptr;
    QLabel *lblVersion = nullptr;
    QLabel *lblNotice = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdSysInfo = nullptr;

    void cmdOK_Click();
    void cmdSysInfo_Click();

private:
    void Form_Load();
};

// Shows the box centred on its owner (the main window's menu "A propos...");
// a box already open is brought to the front instead of a second one.
FrmAbout *AfficherFrmAbout(QWidget *owner);
// Unloads the box when it is open (shutdown).
void DechargerFrmAbout();

// Looks the system-information program up in the registry stand-in; with
// none recorded it shows "Les informations système ne sont pas disponibles
// actuellement.". A program recorded there is never started.
void StartSysInfo();

// Reads a value of the registry stand-in into keyVal: a text as it is, a
// number ("dword:" and eight hexadecimal digits, as a registry export
// writes it) as "&h" and its hexadecimal digits; any other kind leaves
// keyVal as it was. True when the value was read; otherwise keyVal is "".
bool GetKeyValue(uint32_t keyRoot, const std::string &keyName, const std::string &subKeyRef, std::string &keyVal);
